// The `veska` shell in this process on the private test desktop, against the stand-in service on loopback:
//   BM_KeyPressToCaptureAndWire  key press (XTest Ctrl+Alt) → first microphone chunk in the coordinator
//                                (counter capture_ms) and → first audio frame at the service (the manual time)
//   BM_IdleApp                   CPU share of a core and resident memory of the running `veska` program,
//                                idle over 60 s (a child process, measured from /proc)
//   BM_TenMinuteTakePeakRss      peak resident memory of the `veska` program over one push-to-talk take of ten
//                                minutes of audio (a WAV file played at real time in place of the microphone),
//                                until its final text is routed; takes about eleven minutes
// Run through scripts/desktop-session.sh (see bench/CMakeLists.txt).
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../linux/BenchDesktop.h"
#include "VeskaApp/Coordinator/AppModel.h"
#include "VeskaApp/Shell/AppShell.h"
#include "VeskaApp/Shell/SceneGraph.h"
#include "VeskaCore/Model/AudioFrame.h"

namespace veska::bench {
namespace {

namespace fs = std::filesystem;

// The key press benchmark subtracts a time taken here from one the service prints. That works only
// while both processes read the same clock: CLOCK_MONOTONIC is common to the processes of a
// machine and does not jump when the wall clock is set.
std::uint64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000U + static_cast<std::uint64_t>(now.tv_nsec);
}

// The stand-in service as a child process; its standard output read line by line without blocking.
class Standin {
public:
    explicit Standin(const std::string& scenarioJson = R"({"words":["bench"],"frames_per_word":2})") {
        int out[2];
        // Without a pipe no child is started: pid_ stays -1 and input_ null, so readLine returns
        // an empty string and the benchmarks report that the service did not start.
        if (pipe(out) != 0) {
            return;
        }
        const fs::path scenario = fs::temp_directory_path() / ("veska-bench-scenario-" + std::to_string(getpid()));
        // The temporary stream closes at the end of this statement, so the scenario is complete on
        // disk before the child can open it.
        std::ofstream(scenario) << scenarioJson;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            execl("/usr/bin/python3", "python3", VESKA_SOURCE_DIR "/tools/standin/veska_standin.py", "--scenario",
                  scenario.c_str(), "--host", "127.0.0.1", "--announce-frames", "--max-seconds", "900",
                  static_cast<char*>(nullptr));
            // Reached only if execl fails. _exit leaves out the exit handlers and the stdio
            // buffers that the child copied from this process.
            _exit(127);
        }
        // The parent must drop its own write end. Otherwise the pipe would stay open after the
        // child's death, fgets would not see the end, and the join in the destructor would wait
        // forever.
        close(out[1]);
        input_ = fdopen(out[0], "r");
    }
    ~Standin() {
        // The order matters: ending the child closes the pipe, which ends the reader's loop, and
        // only after the join may input_ be closed. The test also keeps a pid_ of -1 away from
        // kill, where it would address every process this user may signal.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable()) {
            reader_.join();
        }
        if (input_) {
            fclose(input_);
        }
    }
    // Waits for a line and returns it with its newline, so a blank line is not empty. An empty
    // string therefore means the end of the output or no pipe. Lines over 255 bytes arrive in
    // pieces.
    std::string readLine() {
        char buffer[256];
        if (!input_ || !fgets(buffer, sizeof buffer, input_)) {
            return {};
        }
        return buffer;
    }
    // Reads the lines that follow on a thread of its own, so the GUI thread keeps running meanwhile.
    void readInBackground() {
        // Start this only after the "listening" line has been read directly, because from here on
        // input_ belongs to the thread. The lock covers just the queue, not the blocking read.
        reader_ = std::thread([this] {
            for (std::string line = readLine(); !line.empty(); line = readLine()) {
                std::lock_guard lock(mutex_);
                lines_.push_back(line);
            }
        });
    }
    // Removes the oldest line, or returns nullopt at once if none has arrived, so it can be polled
    // from the GUI thread.
    std::optional<std::string> takeLine() {
        std::lock_guard lock(mutex_);
        if (lines_.empty()) {
            return std::nullopt;
        }
        std::string line = lines_.front();
        lines_.pop_front();
        return line;
    }

private:
    pid_t pid_ = -1;
    FILE* input_ = nullptr;
    std::thread reader_;
    std::mutex mutex_;
    std::deque<std::string> lines_;
};

// Folders of a fresh user, with settings that hold Ctrl+Alt for push-to-talk.
AppShell::Environment freshUser(const std::string& server) {
    const fs::path home = fs::temp_directory_path() / ("veska-bench-home-" + std::to_string(getpid()));
    // The name depends only on the process id, so a later call in the same process finds the
    // earlier folders and has to clear them.
    fs::remove_all(home);
    for (const char* sub : {"config/Veska", "state", "data", "runtime"}) {
        fs::create_directories(home / sub);
    }
    // The settings are JSON held as a string inside JSON, hence the escaped inner quotes. The
    // shortcut must match the keys that the benchmarks press.
    std::ofstream(home / "config" / "Veska" / "defaults.json")
        << R"({"veska.settings.v1":{"text":"{\"shortcut\":\"holdCtrlOpt\",\"languages\":[\"en\"]}"}})";
    AppShell::Environment env = AppShell::processEnvironment();
    env["VESKA_SERVER"] = server;
    // These go into the environment of this process, so children forked later inherit them. The
    // server address is different: it is only in the returned map.
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    return env;
}

void BM_KeyPressToCaptureAndWire(benchmark::State& state) {
    if (!inDesktopSession()) {
        state.SkipWithError("needs scripts/desktop-session.sh");
        return;
    }
    Standin standin;
    const std::string listening = standin.readLine();
    if (listening.rfind("listening ", 0) != 0) {
        state.SkipWithError("the stand-in service did not start");
        return;
    }
    // "listening " has ten characters. For "listening 8123\n" the newline is at 14, so four
    // characters from position 10 give the port, 8123.
    const std::string server = "ws://127.0.0.1:" + listening.substr(10, listening.find('\n') - 10);
    standin.readInBackground();
    // The program's scene graph: with another one the bubble's drawing would hold up the GUI thread differently.
    useProgramSceneGraph();
    AppShell shell(freshUser(server), {"veska-app-bench"});
    shell.launch();
    // The condition below stays false, so the wait runs for its full two seconds and gives the
    // shell time to settle before the first press.
    asio::io_context idle;
    pumpUntil(
        idle, [] { return false; }, std::chrono::seconds(2));
    std::optional<std::uint64_t> capturedAt;
    shell.model().onCaptureStarted = [&] { capturedAt = monotonicNs(); };
    double captureMsTotal = 0;
    for (auto _ : state) {
        // Clears the time of the previous press, which would otherwise satisfy the wait below
        // before this capture has begun.
        capturedAt.reset();
        const std::uint64_t pressed = monotonicNs();
        pressKey("Control_L");
        pressKey("Alt_L");
        std::optional<std::string> frame;
        pumpUntil(
            idle, [&] { return capturedAt.has_value() && (frame = standin.takeLine()).has_value(); },
            std::chrono::seconds(10));
        // Zero stands for no time: it remains if no line came or if the line does not parse.
        // "frame 2 5000000" gives connection 2 and wireAt 5000000.
        std::uint64_t wireAt = 0;
        unsigned connection = 0;
        if (frame) {
            std::sscanf(frame->c_str(), "frame %u %lu", &connection, &wireAt);
        }
        // The keys are released before the result is checked, so a failed run does not leave them
        // held down on the desktop.
        releaseKey("Alt_L");
        releaseKey("Control_L");
        if (!capturedAt || wireAt == 0) {
            state.SkipWithError("no capture or no frame at the service");
            break;
        }
        // Google Benchmark expects seconds here. With the press at 1,000,000,000 ns, the frame at
        // 1,085,000,000 and the capture at 1,030,000,000, the iteration takes 0.085 s and
        // capture_ms grows by 30.
        state.SetIterationTime(static_cast<double>(wireAt - pressed) / 1e9);
        captureMsTotal += static_cast<double>(*capturedAt - pressed) / 1e6;
        // Let the take end before the next press.
        pumpUntil(
            idle, [&] { return !AppModel::isLive(shell.model().takeState()) && !shell.model().starting(); },
            std::chrono::seconds(10));
        pumpUntil(
            idle, [] { return false; }, std::chrono::milliseconds(600));
    }
    state.counters["capture_ms"] = benchmark::Counter(captureMsTotal, benchmark::Counter::kAvgIterations);
}
// Each repetition calls the function again, with a new service and shell, and times a single
// press. The aggregates thus describe fifteen separate starts.
BENCHMARK(BM_KeyPressToCaptureAndWire)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

// utime + stime of a process, in clock ticks.
std::uint64_t cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program name in parentheses may itself contain spaces or parentheses, so parsing begins
    // after the last one. "42 (a b) S 1" becomes "S 1", whose first item is field 3; this is why
    // the index below starts at 3.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    std::uint64_t utime = 0;
    std::uint64_t stime = 0;
    for (int index = 3; fields >> field; ++index) {
        // In /proc/<pid>/stat, field 14 is the user time and field 15 the system time.
        if (index == 14) {
            utime = std::stoull(field);
        } else if (index == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return utime + stime;
}

// The kernel gives the value in kB: "VmRSS: 51200 kB" yields 50. Without such a line, as for a
// process that has ended, the result is 0.
double rssMiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

void BM_IdleApp(benchmark::State& state) {
    if (!inDesktopSession()) {
        state.SkipWithError("needs scripts/desktop-session.sh");
        return;
    }
    for (auto _ : state) {
        AppShell::Environment env = freshUser("ws://127.0.0.1:9");
        const fs::path runtime = fs::temp_directory_path() / ("veska-bench-runtime-" + std::to_string(getpid()));
        fs::create_directories(runtime);
        // The XDG rules ask for a runtime directory that only its owner can access.
        fs::permissions(runtime, fs::perms::owner_all);
        const pid_t child = fork();
        if (child == 0) {
            // Set between fork and exec, so only the child uses this directory and the benchmark
            // keeps its own.
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            execl(VESKA_APP_PROGRAM, "veska", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Keeps the start-up work out of the measured minute.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const std::uint64_t before = cpuTicks(child);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(60));
        const std::uint64_t after = cpuTicks(child);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double rss = rssMiB(child);
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        state.SetIterationTime(seconds);
        // Ticks become seconds, then a share of the time that really passed. At 100 ticks a
        // second, 120 ticks over 60 s are 1.2 s of CPU, or 2 percent.
        state.counters["cpu_percent"] = 100.0 * static_cast<double>(after - before) /
                                        static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
        state.counters["rss_MiB"] = rss;
    }
}
BENCHMARK(BM_IdleApp)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// VmHWM is the high-water mark kept by the kernel, so one read at the end catches even a short
// peak. It has to be read while the process still exists.
double peakRssMiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

// A file that does not exist yet reads as empty, so the log can be polled before the program has
// created it.
std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Ten minutes of 16 kHz mono audio: a quiet tone, since test audio skips the speech check.
fs::path tenMinuteWav() {
    const fs::path path = fs::temp_directory_path() / ("veska-bench-ten-minutes-" + std::to_string(getpid()) + ".wav");
    constexpr std::uint32_t rate = AudioFrame::sampleRate;
    constexpr std::uint32_t samples = rate * 600;
    std::vector<std::int16_t> data(samples);
    for (std::uint32_t i = 0; i < samples; ++i) {
        // The sign flips every 40 samples: 0 to 39 are 800, 40 to 79 are -800. A period of 80
        // samples at 16 kHz is a 200 Hz square wave.
        data[i] = static_cast<std::int16_t>(((i / 40) % 2 == 0) ? 800 : -800);
    }
    std::ofstream out(path, std::ios::binary);
    // Numbers are written in the machine's byte order, so the header is valid only on a
    // little-endian machine, as WAV requires.
    const auto u32 = [&out](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&out](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t bytes = samples * 2;
    out.write("RIFF", 4);
    // The RIFF size leaves out its own eight-byte header: 4 for "WAVE", 24 for the format chunk, 8
    // for the data header, then the samples. With 19,200,000 bytes of samples it is 19,200,036.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    // The format chunk has 16 bytes: PCM, one channel, sample rate, bytes per second, bytes per
    // sample frame and bits per sample.
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(bytes));
    return path;
}

void BM_TenMinuteTakePeakRss(benchmark::State& state) {
    if (!inDesktopSession()) {
        state.SkipWithError("needs scripts/desktop-session.sh");
        return;
    }
    // About 150 words a minute, in segments of eight: the transcript of a long dictation.
    std::string words;
    for (int i = 0; i < 1500; ++i) {
        words += std::string(i ? "," : "") + "\"word" + std::to_string(i) + "\"";
    }
    Standin standin(R"({"words":[)" + words + R"(],"frames_per_word":4,"segment_every_words":8})");
    const std::string listening = standin.readLine();
    if (listening.rfind("listening ", 0) != 0) {
        state.SkipWithError("the stand-in service did not start");
        return;
    }
    // Nobody takes the lines in this benchmark, but the pipe must still be drained: once it is
    // full, the service would block on its next write.
    standin.readInBackground();
    const std::string server = "ws://127.0.0.1:" + listening.substr(10, listening.find('\n') - 10);
    const fs::path wav = tenMinuteWav();
    for (auto _ : state) {
        (void)freshUser(server);
        // Relies on the freshUser call just above, which sets this variable and empties the
        // folder, so a line from an earlier run cannot match.
        const fs::path log = fs::path(std::getenv("XDG_STATE_HOME")) / "Veska" / "veska.log";
        const fs::path runtime = fs::temp_directory_path() / ("veska-bench-runtime-" + std::to_string(getpid()));
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        const pid_t child = fork();
        if (child == 0) {
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            // The map returned by freshUser was discarded, so the child has to be given the
            // address here.
            setenv("VESKA_SERVER", server.c_str(), 1);
            setenv("VESKA_TEST_WAV", wav.c_str(), 1);
            execl(VESKA_APP_PROGRAM, "veska", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Polls every 200 ms and checks once more after the deadline, so the result reflects the
        // latest state. Sleeping is fine here because the program under test runs in another
        // process.
        const auto until = [&](const std::function<bool()>& done, std::chrono::seconds bound) {
            const auto deadline = std::chrono::steady_clock::now() + bound;
            while (!done() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            return done();
        };
        // If this line does not appear, the && below skips the twelve-minute wait, yet the keys
        // are still released and the child ended before the error is reported.
        const bool launched =
            until([&] { return fileText(log).find("shortcuts on") != std::string::npos; }, std::chrono::seconds(20));
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double before = rssMiB(child);
        const auto pressed = std::chrono::steady_clock::now();
        pressKey("Control_L");
        pressKey("Alt_L");
        // The file's end stops the take, as a release would; the final is then routed.
        const bool routed = launched && until([&] { return fileText(log).find("final \u2192") != std::string::npos; },
                                              std::chrono::seconds(720));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
        releaseKey("Alt_L");
        releaseKey("Control_L");
        // Both values are read before SIGTERM, since the memory lines disappear with the process.
        const double peak = peakRssMiB(child);
        const double after = rssMiB(child);
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        if (!routed) {
            state.SkipWithError("the take's final was not routed");
            break;
        }
        state.SetIterationTime(seconds);
        // Before the press the program already holds the file's samples (18.3 MiB), which a microphone take
        // does not; the take's own cost is the peak less this.
        state.counters["rss_before_MiB"] = before;
        state.counters["peak_rss_MiB"] = peak;
        state.counters["rss_after_MiB"] = after;
    }
    // The loop's break also leads here, so the large file is removed after a failed take too.
    fs::remove(wav);
}
BENCHMARK(BM_TenMinuteTakePeakRss)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace veska::bench
