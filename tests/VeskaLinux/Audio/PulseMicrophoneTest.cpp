#include "VeskaLinux/Audio/PulseMicrophone.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestSupport/DesktopSession.h"
#include "TestSupport/StreamCollector.h"
#include "TestSupport/ThreadWakes.h"
#include "TestSupport/WavBytes.h"

namespace veska {
namespace {

using testkit::StreamCollector;

class FailureLog {
public:
    PulseMicrophone::FailureHandler handler() {
        return [this](const std::string& reason) {
            std::lock_guard lock(mutex_);
            reasons_.push_back(reason);
        };
    }
    std::vector<std::string> reasons() const {
        std::lock_guard lock(mutex_);
        return reasons_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> reasons_;
};

// The first and last sample of a recording louder than `loud`; first > last when none is.
std::pair<std::size_t, std::size_t> loudSpan(const std::vector<std::int16_t>& samples, int loud) {
    std::size_t first = samples.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > loud) {
            first = std::min(first, i);
            last = i;
        }
    }
    return {first, last};
}

std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    pclose(pipe);
    return out;
}

// Record streams in the microphone's format; the remapped test source keeps one of its own on the sink's monitor.
// Our recordings from the default source; the session's own low-latency reader on the sink's monitor is not one.
// An empty `format` counts every reader of the default source.
int recordStreamsOnServer(const std::string& format = "s16le 1ch 16000Hz") {
    const std::string defaultSource = commandOutput("pactl get-default-source 2>/dev/null");
    const std::string sources = commandOutput("pactl list short sources 2>/dev/null");
    std::string sourceIndex;
    std::istringstream sourceLines(sources);
    for (std::string line; std::getline(sourceLines, line);) {
        std::istringstream fields(line);
        std::string index;
        std::string name;
        fields >> index >> name;
        if (!name.empty() && defaultSource.rfind(name, 0) == 0) {
            sourceIndex = index;
        }
    }
    const std::string listing = commandOutput("pactl list short source-outputs 2>/dev/null");
    int count = 0;
    std::istringstream outputLines(listing);
    for (std::string line; std::getline(outputLines, line);) {
        std::istringstream fields(line);
        std::string index;
        std::string source;
        fields >> index >> source;
        if (source == sourceIndex && line.find(format) != std::string::npos) {
            ++count;
        }
    }
    return count;
}

// The server's client ids of the connections that call themselves `name`.
std::vector<std::string> clientsNamed(const std::string& name) {
    std::vector<std::string> ids;
    std::istringstream lines(commandOutput("pactl list clients 2>/dev/null"));
    std::string current;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Client #", 0) == 0) {
            current = line.substr(8);
        } else if (line.find("application.name = \"" + name + "\"") != std::string::npos) {
            ids.push_back(current);
        }
    }
    return ids;
}

bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string temporaryPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/veska-" + std::to_string(getpid()) + "-" + name;
}

TEST(PulseMicrophoneTest, NoServerEndsTheStreamWithoutABlockAndReportsWhy) {
    FailureLog failures;
    PulseMicrophone microphone(PulseMicrophone::Options{.server = "unix:/nonexistent/veska-no-sound-server"},
                               failures.handler());
    StreamCollector collector(microphone.frames());

    ASSERT_TRUE(collector.waitForEnd());
    EXPECT_TRUE(collector.blocks().empty());
    ASSERT_EQ(failures.reasons().size(), 1u);
    EXPECT_NE(failures.reasons()[0].find("sound server"), std::string::npos) << failures.reasons()[0];
}

// A sound server that takes the connection and never answers: frames() returns while the start is still pending,
// as the caller (the capture's executor) must never wait for the device, and the start's failure comes later as
// the stream's end, with the reason told first.
TEST(PulseMicrophoneTest, AStartTheServerNeverAnswersDoesNotHoldTheCallerAndEndsTheStreamLater) {
    const std::string path = temporaryPath("silent-server");
    ::unlink(path.c_str());
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 4), 0);
    {
        FailureLog failures;
        PulseMicrophone microphone(
            PulseMicrophone::Options{.server = "unix:" + path, .startTimeout = std::chrono::milliseconds(1500)},
            failures.handler());
        StreamCollector collector(microphone.frames());
        EXPECT_FALSE(collector.waitForEnd(std::chrono::milliseconds(0))) << "frames() waited for the start";

        ASSERT_TRUE(collector.waitForEnd());
        EXPECT_TRUE(collector.blocks().empty());
        ASSERT_EQ(failures.reasons().size(), 1u);
        EXPECT_NE(failures.reasons()[0].find("did not start the capture in time"), std::string::npos)
            << failures.reasons()[0];
    }
    ::close(listening);
    ::unlink(path.c_str());
}

// A tone played into the null sink, whose monitor is the default source, must arrive resampled to 16 kHz: a
// 1,000 Hz tone read at 16,000 samples per second keeps its pitch. The file is 44.1 kHz stereo, so the server
// converts. (The tone's first few tens of milliseconds may be lost while playback starts, so its length only
// shows that it arrived.)
TEST(PulseMicrophoneTest, ToneArrivesAtSixteenThousandSamplesPerSecond) {
    VESKA_REQUIRE_DESKTOP_SESSION();
    const std::string wav = temporaryPath("tone.wav");
    testkit::writeBytes(wav, testkit::pcmWav(44100, 2, testkit::sineTone(1000.0, 1.0, 44100, 2)));

    FailureLog failures;
    PulseMicrophone microphone(failures.handler());
    StreamCollector collector(microphone.frames());
    ASSERT_EQ(std::system(("paplay -d " + testkit::testSink() + " " + wav).c_str()), 0);
    // The tone's tail: wait for a stretch of silence after it.
    constexpr int kLoud = 2000;
    auto toneEnds = [&] {
        const auto samples = collector.samples();
        std::size_t lastLoud = 0;
        bool any = false;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (std::abs(samples[i]) > kLoud) {
                lastLoud = i;
                any = true;
            }
        }
        return any && samples.size() > lastLoud + 3200;
    };
    ASSERT_TRUE(eventually(toneEnds));
    std::remove(wav.c_str());

    const auto samples = collector.samples();
    const auto [first, last] = loudSpan(samples, kLoud);
    const double length = static_cast<double>(last - first);
    EXPECT_NEAR(length, 16000.0, 16000.0 * 0.05);
    int crossings = 0;
    for (std::size_t i = first + 1; i <= last; ++i) {
        crossings += (samples[i - 1] < 0) != (samples[i] < 0) ? 1 : 0;
    }
    const double hertz = crossings / 2.0 / (length / 16000.0);
    EXPECT_NEAR(hertz, 1000.0, 1000.0 * 0.02);
    EXPECT_TRUE(failures.reasons().empty());
}

TEST(PulseMicrophoneTest, CancellingTheReaderStopsTheCapture) {
    VESKA_REQUIRE_DESKTOP_SESSION();
    FailureLog failures;
    PulseMicrophone microphone(failures.handler());
    StreamCollector collector(microphone.frames());
    ASSERT_TRUE(collector.waitForSamples(1600));
    EXPECT_EQ(recordStreamsOnServer(), 1);

    collector.cancel();
    ASSERT_TRUE(collector.waitForEnd());
    EXPECT_TRUE(eventually([] { return recordStreamsOnServer() == 0; }));
    EXPECT_TRUE(failures.reasons().empty());
}

// The first block comes in a short fragment (so the take's first chunk is not held back a whole frame); after it
// the server is asked for fragments of one audio frame, so the capture wakes ten times a second, not fifty.
TEST(PulseMicrophoneTest, AfterAShortFirstBlockTheCaptureComesInBlocksOfOneFrame) {
    VESKA_REQUIRE_DESKTOP_SESSION();
    FailureLog failures;
    PulseMicrophone microphone(failures.handler());
    StreamCollector collector(microphone.frames());
    ASSERT_TRUE(collector.waitForSamples(16000 * 2));
    collector.cancel();
    ASSERT_TRUE(collector.waitForEnd());

    const auto blocks = collector.blocks();
    ASSERT_GE(blocks.size(), 3U);
    EXPECT_LE(blocks.front().size(), 1600U / 2) << "the first block waited for a long fragment";
    // The server may still hand over a few short ones while it takes the new size; the rest are a frame long.
    std::size_t frameLong = 0;
    std::size_t samples = 0;
    for (std::size_t i = 3; i < blocks.size(); ++i) {
        frameLong += blocks[i].size() >= 1600 * 9 / 10 ? 1 : 0;
        samples += blocks[i].size();
    }
    EXPECT_GE(frameLong * 10, (blocks.size() - 3) * 8) << blocks.size() << " blocks";
    EXPECT_LE(blocks.size(), 3 + samples / 1400 + 1) << "two seconds in " << blocks.size() << " blocks";
    EXPECT_TRUE(failures.reasons().empty());
}

// A stop between two long blocks: the samples captured up to the drain reach the reader before its stream ends,
// however far into the server's fragment the stop falls. The null sink's monitor runs on the same clock as the
// test, so the last block that came before the stop plus the time since it arrived is a lower bound on what was
// captured by the stop (the block's own delivery delay only adds to it).
TEST(PulseMicrophoneTest, ADrainHandsOnTheSamplesCapturedUpToItBeforeTheStreamEnds) {
    VESKA_REQUIRE_DESKTOP_SESSION();
    for (const int intoBlockMs : {10, 50, 90}) {
        SCOPED_TRACE("stop " + std::to_string(intoBlockMs) + " ms after a block");
        FailureLog failures;
        PulseMicrophone microphone(failures.handler());
        StreamCollector collector(microphone.frames());
        ASSERT_TRUE(collector.waitForSamples(16000));
        // Lines the stop up with the arrival of a block.
        ASSERT_TRUE(collector.waitForSamples(collector.samples().size() + 1, std::chrono::seconds(1)));
        std::this_thread::sleep_for(std::chrono::milliseconds(intoBlockMs));

        const auto stoppedAt = std::chrono::steady_clock::now();
        const auto blocks = collector.blocks();
        const auto arrivals = collector.arrivals();
        ASSERT_TRUE(microphone.drain());
        ASSERT_TRUE(collector.waitForEnd(std::chrono::seconds(1)));
        const auto endedAt = std::chrono::steady_clock::now();

        std::size_t heldBefore = 0;
        for (const auto& block : blocks) {
            heldBefore += block.size();
        }
        const auto sinceLastBlock =
            std::chrono::duration_cast<std::chrono::microseconds>(stoppedAt - arrivals.back()).count();
        const auto capturedByStop = static_cast<std::int64_t>(heldBefore) + sinceLastBlock * 16 / 1000;
        const auto delivered = static_cast<std::int64_t>(collector.samples().size());
        const auto drainMs = std::chrono::duration_cast<std::chrono::milliseconds>(endedAt - stoppedAt).count();
        RecordProperty("lost_samples_" + std::to_string(intoBlockMs), std::to_string(capturedByStop - delivered));
        RecordProperty("drain_ms_" + std::to_string(intoBlockMs), std::to_string(drainMs));
        // Five milliseconds of slack for the test's own wake-ups; the stream may run a little past the stop.
        EXPECT_GE(delivered, capturedByStop - 80) << "drain took " << drainMs << " ms";
        EXPECT_LE(delivered, capturedByStop + 16 * static_cast<std::int64_t>(PulseMicrophone::drainLimitMs));
        EXPECT_TRUE(eventually([] { return recordStreamsOnServer() == 0; }));
        EXPECT_TRUE(failures.reasons().empty());
    }
}

// A second door into the test desktop's sound server, on a socket of its own: closing it drops exactly the
// connections made through it, and opening it again lets them reconnect.
class PrivateSoundSocket {
public:
    PrivateSoundSocket() : path_(temporaryPath("pulse-socket")) { open(); }
    ~PrivateSoundSocket() { close(); }
    std::string server() const { return "unix:" + path_; }
    bool open() {
        const std::string index = commandOutput("pactl load-module module-native-protocol-unix socket=" + path_ +
                                                " auth-anonymous=1 2>/dev/null");
        module_ = index.substr(0, index.find('\n'));
        return !module_.empty();
    }
    void close() {
        if (!module_.empty()) {
            (void)std::system(("pactl unload-module " + module_ + " >/dev/null 2>&1").c_str());
            module_.clear();
        }
    }
    bool opened() const { return !module_.empty(); }

private:
    std::string path_;
    std::string module_;
};

// Takes reuse the one connection made with the microphone; when the server drops it, the capture on it ends
// with its reason and the next take connects again and records.
TEST(PulseMicrophoneTest, TakesShareOneConnectionAndALostConnectionIsMadeAgain) {
    VESKA_REQUIRE_DESKTOP_SESSION();
    PrivateSoundSocket socket;
    ASSERT_TRUE(socket.opened());
    const std::string name = "veska-test-" + std::to_string(getpid());
    FailureLog failures;
    PulseMicrophone microphone(PulseMicrophone::Options{.server = socket.server(), .clientName = name},
                               failures.handler());
    // Connected before any take asks for it.
    ASSERT_TRUE(eventually([&] { return clientsNamed(name).size() == 1; }));
    const std::vector<std::string> first = clientsNamed(name);

    for (int take = 0; take < 2; ++take) {
        StreamCollector collector(microphone.frames());
        ASSERT_TRUE(collector.waitForSamples(320));
        collector.cancel();
        ASSERT_TRUE(collector.waitForEnd());
    }
    EXPECT_TRUE(eventually([] { return recordStreamsOnServer() == 0; }));
    EXPECT_EQ(clientsNamed(name), first);

    StreamCollector dropped(microphone.frames());
    ASSERT_TRUE(dropped.waitForSamples(320));
    socket.close();
    ASSERT_TRUE(dropped.waitForEnd());
    ASSERT_EQ(failures.reasons().size(), 1u);
    EXPECT_NE(failures.reasons()[0].find("sound server connection ended"), std::string::npos) << failures.reasons()[0];

    ASSERT_TRUE(socket.open());
    StreamCollector again(microphone.frames());
    EXPECT_TRUE(again.waitForSamples(320));
    const std::vector<std::string> now = clientsNamed(name);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now, first);
    EXPECT_EQ(failures.reasons().size(), 1u);
}

TEST(PulseMicrophoneTest, DestroyingTheMicrophoneEndsItsStreams) {
    VESKA_REQUIRE_DESKTOP_SESSION();
    FailureLog failures;
    auto microphone = std::make_unique<PulseMicrophone>(failures.handler());
    StreamCollector first(microphone->frames());
    StreamCollector second(microphone->frames());
    ASSERT_TRUE(first.waitForSamples(320));
    ASSERT_TRUE(second.waitForSamples(320));
    EXPECT_EQ(recordStreamsOnServer(), 2);

    microphone.reset();
    EXPECT_TRUE(first.waitForEnd());
    EXPECT_TRUE(second.waitForEnd());
    EXPECT_TRUE(eventually([] { return recordStreamsOnServer() == 0; }));
    EXPECT_TRUE(failures.reasons().empty());
}

// Another client reading the default source at a 10 ms latency, as a level meter or a browser's call does: the
// server then runs the source, and sends every record stream on it, in 10 ms blocks.
class ShortLatencyReader {
public:
    ShortLatencyReader() {
        std::string source = commandOutput("pactl get-default-source 2>/dev/null");
        source = source.substr(0, source.find('\n'));
        std::vector<std::string> arguments = {
            "parec",        "-d",           source,           "--raw",    "--latency-msec=10",
            "--rate=48000", "--channels=2", "--format=s16le", "/dev/null"};
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "parec", nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
    }
    ~ShortLatencyReader() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    ShortLatencyReader(const ShortLatencyReader&) = delete;
    ShortLatencyReader& operator=(const ShortLatencyReader&) = delete;
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// Beside a reader at 10 ms, a capture past its first block still wakes its thread about once a frame (it reads
// ten of the server's blocks in one wake), not once a block. Nothing is lost or reordered on the way: a pure
// tone's every sample follows from the two before it (x[n] = 2cos(w) x[n-1] - x[n-2]), so one 10 ms block
// missing, repeated or swapped shows as a jump (441 Hz: a block is not a whole number of its periods).
TEST(PulseMicrophoneTest, BesideAShortLatencyReaderTheCaptureWakesAboutOnceAFrameAndKeepsEverySample) {
    VESKA_REQUIRE_DESKTOP_SESSION();
    const int readersBefore = recordStreamsOnServer("");
    ShortLatencyReader other;
    ASSERT_TRUE(other.running());
    ASSERT_TRUE(eventually([&] { return recordStreamsOnServer("") == readersBefore + 1; }));

    constexpr double kHertz = 441.0;
    constexpr double kSeconds = 3.0;
    const std::string wav = temporaryPath("tone441.wav");
    testkit::writeBytes(wav, testkit::pcmWav(44100, 2, testkit::sineTone(kHertz, kSeconds, 44100, 2)));

    FailureLog failures;
    PulseMicrophone microphone(failures.handler());
    StreamCollector collector(microphone.frames());
    ASSERT_TRUE(collector.waitForSamples(1));
    const std::vector<pid_t> loopThreads = testkit::threadsNamed("veska-pulse");
    ASSERT_EQ(loopThreads.size(), 1u);
    std::thread playback([&] { EXPECT_EQ(std::system(("paplay -d " + testkit::testSink() + " " + wav).c_str()), 0); });

    // Counted once the server has taken the long fragments the first block asks for.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto switchesBefore = testkit::voluntarySwitches(loopThreads[0]);
    const auto countStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto switchesAfter = testkit::voluntarySwitches(loopThreads[0]);
    const auto countEnd = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(countEnd - countStart).count();
    playback.join();
    std::remove(wav.c_str());

    constexpr int kLoud = 2000;
    auto toneEnded = [&] {
        const auto samples = collector.samples();
        std::size_t lastLoud = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            lastLoud = std::abs(samples[i]) > kLoud ? i : lastLoud;
        }
        return lastLoud > 0 && samples.size() > lastLoud + 3200;
    };
    ASSERT_TRUE(eventually(toneEnded));
    collector.cancel();
    ASSERT_TRUE(collector.waitForEnd());

    ASSERT_TRUE(switchesBefore && switchesAfter);
    const double wakesPerSecond = static_cast<double>(*switchesAfter - *switchesBefore) / seconds;
    RecordProperty("loop_wakes_per_second", std::to_string(wakesPerSecond));
    EXPECT_LE(wakesPerSecond, 15.0);

    // Fewer wakes must not hold frames back: each frame goes on soon after its last sample was captured. The
    // first block went on unpaced; against it, a frame's delay is its block's arrival less the time its last
    // sample came after the first block's last (the sample clock runs with the test's).
    const auto blocks = collector.blocks();
    const auto arrivals = collector.arrivals();
    std::vector<double> frameDelaysMs;
    std::uint64_t received = blocks.front().size();
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        const std::uint64_t before = received;
        received += blocks[i].size();
        if (arrivals[i] < countStart || arrivals[i] > countEnd) {
            continue;
        }
        const double sinceFirstMs = std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[0]).count();
        for (std::uint64_t boundary = (before / 1600 + 1) * 1600; boundary <= received; boundary += 1600) {
            frameDelaysMs.push_back(sinceFirstMs - static_cast<double>(boundary - blocks.front().size()) / 16.0);
        }
    }
    ASSERT_GE(frameDelaysMs.size(), 15u);
    std::sort(frameDelaysMs.begin(), frameDelaysMs.end());
    const double medianDelayMs = frameDelaysMs[frameDelaysMs.size() / 2];
    RecordProperty("frame_delay_median_ms", std::to_string(medianDelayMs));
    RecordProperty("frame_delay_max_ms", std::to_string(frameDelaysMs.back()));
    EXPECT_LE(medianDelayMs, 40.0);

    const auto samples = collector.samples();
    const auto [first, last] = loudSpan(samples, kLoud);
    ASSERT_LT(first, last);
    EXPECT_NEAR(static_cast<double>(last - first), kSeconds * 16000.0, kSeconds * 16000.0 * 0.05);
    const double twoCos = 2.0 * std::cos(6.283185307179586 * kHertz / 16000.0);
    double worst = 0.0;
    std::size_t worstAt = 0;
    // The tone's onset and end are steps the server's resampler smooths; the recursion holds between them.
    for (std::size_t i = first + 64; i + 64 < last; ++i) {
        const double residual = samples[i] - twoCos * samples[i - 1] + samples[i - 2];
        if (std::abs(residual) > worst) {
            worst = std::abs(residual);
            worstAt = i;
        }
    }
    RecordProperty("tone_worst_residual", std::to_string(worst));
    EXPECT_LT(worst, 1000.0) << "the tone jumps at sample " << worstAt - first << " of " << last - first;
    EXPECT_TRUE(failures.reasons().empty());
}

}  // namespace
}  // namespace veska
