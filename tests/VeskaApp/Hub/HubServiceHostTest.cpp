/*
 * Runs HubService with its socket and WebSocket servers and a spawned native host, and checks the
 * bytes and effects that pass between them. The test writes framed messages to the host's standard
 * input, the host carries them to the hub's socket, and replies come back on its standard output.
 * The servers share an `io` context run by a second thread and also get the main thread's
 * executor, so every wait here pumps that executor instead of blocking. The exchange goes hello,
 * focus, final, inserted; the hub starts before the host is spawned and stops after the host has
 * exited.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "VeskaApp/Hub/HubService.h"
#include "VeskaHub/Hub/NativeMessagingFrame.h"
#include "VeskaHub/Server/HubSocketServer.h"
#include "VeskaHub/Server/HubWebSocketServer.h"
#include "VeskaLinux/TestSupport/MainThreadRunner.h"

namespace veska {
namespace hub_service_host_test {

using testkit::MainThreadRunner;
namespace fs = std::filesystem;

// The real `veska-native-host`, its standard input and output on pipes the test holds (the test plays the
// browser), with XDG_RUNTIME_DIR pointing where the hub listens.
class HostProgram {
public:
    explicit HostProgram(const std::string& runtimeDirectory) {
        int in[2];
        int out[2];
        // Close-on-exec keeps the test's own pipe ends out of the child. If the child inherited
        // in[1], it would hold its own input open and never see end of file after closeInput.
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // dup2 clears close-on-exec on the copies, so descriptors 0 and 1 survive the exec.
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string runtime = "XDG_RUNTIME_DIR=" + runtimeDirectory;
        char* const argv[] = {const_cast<char*>(VESKA_NATIVE_HOST), nullptr};
        // The child's environment is this one variable; nothing of the test's own environment
        // reaches it.
        char* const envp[] = {const_cast<char*>(runtime.c_str()), nullptr};
        EXPECT_EQ(::posix_spawn(&pid_, VESKA_NATIVE_HOST, &actions, nullptr, argv, envp), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
        ::fcntl(output_, F_SETFL, O_NONBLOCK);
    }
    ~HostProgram() {
        closeInput();
        ::close(output_);
        // Kills only a child that was spawned and not yet waited for: kill with pid -1 would
        // signal every process the user may signal, and a reaped pid may already belong to another
        // process.
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    void write(const std::string& payload) {
        const std::string frame = *NativeMessagingFrame::frame(payload);
        std::size_t at = 0;
        // A pipe may take only part of the frame, so the loop goes on from the first unwritten
        // byte.
        while (at < frame.size()) {
            const ssize_t written = ::write(input_, frame.data() + at, frame.size() - at);
            ASSERT_GT(written, 0);
            at += static_cast<std::size_t>(written);
        }
    }
    // The next `count` bytes of the host's standard output, pumping the main executor meanwhile.
    std::string read(std::size_t count) {
        // The descriptor is non-blocking: with no data yet, ::read returns -1 and the pump goes
        // round again, which lets the hub work on the reply being waited for.
        MainThreadRunner::pumpUntil(
            [&] {
                char buffer[65536];
                // Asks for no more than is still missing, so bytes of a following frame stay in
                // the pipe for the next call.
                const ssize_t got = ::read(output_, buffer, std::min(sizeof buffer, count - received_.size()));
                if (got > 0) {
                    received_.append(buffer, static_cast<std::size_t>(got));
                }
                return received_.size() >= count;
            },
            std::chrono::seconds(10));
        // After a timeout this is shorter than `count`, and the caller's comparison fails showing
        // what did arrive.
        std::string taken = received_.substr(0, count);
        received_.erase(0, taken.size());
        return taken;
    }
    void closeInput() {
        if (input_ >= 0) {
            ::close(input_);
            input_ = -1;
        }
    }
    std::optional<int> exitStatus() {
        int status = 0;
        // WNOHANG returns 0 while the child runs, so the hub keeps being served until it exits.
        MainThreadRunner::pumpUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; },
                                    std::chrono::seconds(10));
        ended_ = true;
        // A child ended by a signal has no exit code and gives nullopt.
        return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool ended_ = false;
    std::string received_;
};

// Monotonic milliseconds, unaffected by changes to the wall clock: 2 s and 345,678,901 ns give
// 2345.
std::uint64_t uptimeMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000U + static_cast<std::uint64_t>(now.tv_nsec) / 1000000U;
}

// The whole way of a final to the browser: the hub service with its real servers, the browser's native host
// program in between, the test as the browser extension. Frames pass byte for byte; the extension's answer
// settles the take. The Word channel failing to start changes nothing of it.
TEST(HubServiceHostTest, AFinalReachesTheBrowserThroughTheNativeHostAndItsAnswerSettlesTheTake) {
    MainThreadRunner runner;
    asio::io_context io;
    // Without the guard io.run() would return as soon as it found no work, possibly before a
    // server is made.
    auto work = asio::make_work_guard(io);
    std::thread ioThread([&io] { io.run(); });
    std::string folder = (fs::temp_directory_path() / "veska-hubhost-XXXXXX").string();
    // mkdtemp writes the unique name over the X's in place, so `folder` then holds the real path.
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);

    HubService::Services services;
    services.socketServer = [&](const std::string& path) -> std::unique_ptr<HubServer> {
        return std::make_unique<HubSocketServer>(path, io, runner.executor());
    };
    // The Word add-in's port is taken by another program (a port of our own stands in for 47911, which may be in
    // use on a test machine): its server fails, the socket server serves the browser all the same.
    const int squatter = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, so the kernel picks a free one; getsockname below reads which.
    ASSERT_EQ(::bind(squatter, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(squatter, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(squatter, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::uint16_t takenPort = ntohs(address.sin_port);
    services.wordServer = [&](std::uint16_t) -> std::unique_ptr<HubServer> {
        return std::make_unique<HubWebSocketServer>(takenPort, io, runner.executor());
    };
    services.nowMs = uptimeMs;
    services.frontmostApplicationId = [] { return std::optional<std::string>("google-chrome"); };
    // Declared outside the hub's block so that lines logged during its stop and destruction are
    // still counted at the end.
    std::vector<std::string> log;
    services.log = [&](const std::string& line) { log.push_back(line); };
    const std::string socketPath = folder + "/veska/hub.sock";
    {
        HubService hub(socketPath, "1.0", HubService::ManifestInstallation::off, services);
        std::vector<HubEffect> effects;
        hub.onEffect = [&](const HubEffect& effect) { effects.push_back(effect); };
        hub.start();
        ASSERT_NE(hub.server(), nullptr) << (log.empty() ? "" : log.front());
        EXPECT_EQ(hub.wordServer(), nullptr);
        // The Word server reports the POSIX code of its failure.
        EXPECT_EQ(hub.wordStartError(), std::optional<std::string>(std::to_string(EADDRINUSE)));
        EXPECT_EQ(log, std::vector<std::string>{"hub word channel: " + std::to_string(EADDRINUSE)});

        HostProgram browser(folder);
        browser.write(HubMessage(HubMessage::Hello{"gdocs", "3.1", HubCaps{true, true}}).encode());
        const std::string welcome = *NativeMessagingFrame::frame(HubMessage(HubMessage::Welcome{"1.0"}).encode());
        EXPECT_EQ(browser.read(welcome.size()), welcome);
        browser.write(HubMessage(HubMessage::Focus{true, "doc-1", std::string("Notes")}).encode());
        // Focus gets no reply to read, so the router's own state shows when it has arrived.
        ASSERT_TRUE(MainThreadRunner::pumpUntil(
            [&] {
                const auto& connections = hub.router().connections();
                return !connections.empty() && connections.begin()->second.lastFocus.has_value();
            },
            std::chrono::seconds(10)));

        // A final far over one 16 KiB read of the host, with text outside ASCII.
        std::string text;
        // Each round adds 6 bytes (two 2-byte letters, a t and a space), 36,000 in all.
        for (int i = 0; i < 6000; ++i) {
            text += "\xC3\xA9t\xC3\xA9 ";
        }
        const std::vector<std::vector<std::int64_t>> ranges{{0, 3}, {8, 11}};
        ASSERT_TRUE(hub.routeFinal("TAKE-1", text, ranges));
        const std::string final =
            *NativeMessagingFrame::frame(HubMessage(HubMessage::Final{"TAKE-1", text, ranges}).encode());
        ASSERT_GT(final.size(), 16384U);
        EXPECT_EQ(browser.read(final.size()), final);
        EXPECT_TRUE(hub.tickRunning());

        // The clock is real here: the answer has to arrive before the 1.5 s after which the tick
        // withdraws an unanswered final, or the first effect would be showBubble.
        browser.write(HubMessage(HubMessage::Inserted{"TAKE-1", true, "dom", std::nullopt, std::nullopt}).encode());
        ASSERT_TRUE(MainThreadRunner::pumpUntil([&] { return !effects.empty(); }, std::chrono::seconds(10)));
        EXPECT_EQ(effects, std::vector<HubEffect>{HubEffect::done("TAKE-1")});
        EXPECT_TRUE(hub.pendingTakeIds().empty());
        EXPECT_FALSE(hub.tickRunning());

        // End of input is what ends the host; the hub is still running, so the exit code 0 belongs
        // to the browser's leaving.
        browser.closeInput();
        EXPECT_EQ(browser.exitStatus(), std::optional<int>(0));
        hub.stop();
        EXPECT_FALSE(fs::exists(socketPath)) << "the hub removes its socket when it stops";
    }
    EXPECT_EQ(log.size(), 1U) << "no line beyond the Word channel's";
    ::close(squatter);
    // The thread has to be joined before `io` goes out of scope, and destroying a joinable
    // std::thread would terminate the program.
    work.reset();
    io.stop();
    ioThread.join();
    fs::remove_all(folder);
}

}  // namespace hub_service_host_test
}  // namespace veska
