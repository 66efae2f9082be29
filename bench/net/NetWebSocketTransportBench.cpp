// A ten-minute take's audio (6000 binary messages of 3216 bytes: 100 ms of 16 kHz 16-bit samples plus the
// frame header) sent over loopback as fast as the transport accepts them, each send awaited as the take's
// audio pump does. The receiving server runs in a child process, so the process CPU time measured here is
// the client's alone: "cpu_s_per_audio_min" is CPU seconds spent per minute of audio sent.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "VeskaCore/Runtime/Task.h"
#include "VeskaNet/Io/LoopReaper.h"
#include "VeskaNet/Transport/NetWebSocketTransport.h"
#include "VeskaNet/WebSocket/UpgradeRequest.h"

namespace veska {
namespace {

constexpr int kFrames = 6000;
constexpr std::size_t kFrameBytes = 3216;
constexpr double kAudioMinutes = 10.0;

// Accepts connections one after another, answers the upgrade and reads everything until the client closes.
[[noreturn]] void serveSink(asio::ip::tcp::acceptor& acceptor) {
    while (true) {
        asio::ip::tcp::socket socket(acceptor.get_executor());
        acceptor.accept(socket);
        std::string head;
        char byte = 0;
        std::error_code error;
        while (!error && (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0)) {
            asio::read(socket, asio::buffer(&byte, 1), error);
            head.push_back(byte);
        }
        const auto start = head.find("Sec-WebSocket-Key: ") + 19;
        const std::string key = head.substr(start, head.find("\r\n", start) - start);
        const std::string reply =
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
            UpgradeRequest::acceptFor(key) + "\r\n\r\n";
        asio::write(socket, asio::buffer(reply), error);
        std::vector<char> buffer(1 << 16);
        while (!error) {
            socket.read_some(asio::buffer(buffer), error);
        }
    }
}

class SinkProcess {
public:
    SinkProcess() {
        asio::io_context context;
        asio::ip::tcp::acceptor acceptor(context, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        port_ = acceptor.local_endpoint().port();
        pid_ = ::fork();
        if (pid_ == 0) {
            serveSink(acceptor);
        }
    }
    ~SinkProcess() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    std::uint16_t port() const { return port_; }

private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

double processCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

Awaitable<void> sendTake(std::uint16_t port, bool* done) {
    NetWebSocketTransport transport;
    const Url url = *Url::parse("ws://127.0.0.1:" + std::to_string(port) + "/api/v1/stream");
    const HttpHeaders headers;
    co_await transport.connect(url, headers);
    std::vector<std::uint8_t> payload(kFrameBytes);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<std::uint8_t>(i * 13);
    }
    for (int frame = 0; frame < kFrames; ++frame) {
        auto message = TransportMessage::binary(payload);
        co_await transport.send(std::move(message));
    }
    co_await transport.close(1000, std::nullopt);
    *done = true;
}

void BM_SendTenMinuteTake(benchmark::State& state) {
    // Forked before this benchmark starts any thread of its own.
    static SinkProcess sink;
    double cpuSeconds = 0;
    for (auto _ : state) {
        asio::io_context caller;
        bool done = false;
        const double cpuBefore = processCpuSeconds();
        Task::spawn(caller.get_executor(), sendTake(sink.port(), &done));
        caller.run();
        LoopReaper::drain();
        cpuSeconds += processCpuSeconds() - cpuBefore;
        if (!done) {
            state.SkipWithError("take did not complete");
            break;
        }
    }
    const double takes = static_cast<double>(state.iterations());
    state.counters["frames_per_s"] = benchmark::Counter(kFrames * takes, benchmark::Counter::kIsRate);
    state.counters["cpu_s_per_audio_min"] = cpuSeconds / (kAudioMinutes * takes);
    state.SetBytesProcessed(static_cast<std::int64_t>(takes * kFrames * kFrameBytes));
}
BENCHMARK(BM_SendTenMinuteTake)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace veska
