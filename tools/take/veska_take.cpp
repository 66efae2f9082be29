// veska-take: one dictation take of a WAV file, streamed at real time through the take controller.
//
//     VESKA_SERVER=ws://127.0.0.1:8765 veska-take [--burst] speech.wav
//
// The service origin comes from VESKA_SERVER (the built-in origin when unset). The WAV file must be 16-bit
// PCM, mono, 16 kHz. Live text goes to standard output as it changes ("live: ..."), then the final text
// ("final: ...") and, when the service sends it, the paragraph text ("paragraph: ..."). State changes and
// failures go to standard error, and so does each failure the take handled on its way ("failure (connect):
// ..." names why a connection attempt failed, a refused certificate say, once per attempt). With --burst the frames are
// handed over one after another as fast as the take takes them in, so it streams them as fast as the connection and the
// service's replay rate allow (bench/compare_clients.py uses it to time a long replay). Exits 0 once the final text
// arrived, 1 when the take failed, was parked waiting or timed out, 2 for bad arguments, 3 when the take's ten-minute
// cap ended it before the file did: the final text is then that of the first ten minutes, and a last line on standard
// error says how much of the file was not sent.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/this_coro.hpp>

#include "FramePacer.h"
#include "VeskaCore/Controller/VeskaTakeController.h"
#include "VeskaCore/Model/AudioFrame.h"
#include "VeskaCore/Model/VeskaEndpoints.h"
#include "VeskaCore/Model/VeskaVersion.h"
#include "VeskaCore/Runtime/OneShot.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/Runtime/TaskState.h"
#include "VeskaCore/StateMachine/TakeMachine.h"
#include "VeskaCore/Transport/SystemVeskaClock.h"
#include "VeskaCore/Transport/SystemVeskaRNG.h"
#include "VeskaNet/Io/LoopReaper.h"
#include "VeskaNet/Transport/NetWebSocketTransport.h"
#include "WavFile.h"

namespace veska {
namespace {

constexpr std::uint64_t kFrameNs = 100'000'000;
// Beyond the audio itself: connection, retries, the stop safety (30 s) and the paragraph wait (25 s).
constexpr std::uint64_t kSlackNs = 120'000'000'000;

struct Outcome {
    bool capReached = false;
    bool completed = false;
    bool paraPending = false;
    bool ended = false;
    bool failed = false;
};

namespace take_detail {

// A count of 100 ms frames as seconds with one decimal, by integer arithmetic (no locale).
std::string tenths(std::uint64_t frames) { return std::to_string(frames / 10) + "." + std::to_string(frames % 10); }

// On the loop's one thread, as every other line.
void printFailure(const ControllerFailure& failure) {
    std::cerr << "failure (" << ControllerFailure::kindName(failure.kind) << "): " << failure.detail << '\n';
}

}  // namespace take_detail

bool audioWanted(const TakeState& state) {
    return state.is<TakeState::Connecting>() || state.is<TakeState::Recording>() || state.is<TakeState::Queued>() ||
           state.is<TakeState::RetryingBusy>() || state.is<TakeState::RetryingUnavailable>() ||
           state.is<TakeState::RetryingOffline>();
}

enum class Feed { realTime, burst };

// Hands the controller one frame of the samples after another, as a capture loop does.
class Feeder {
public:
    Feeder(VeskaTakeController& controller, const std::vector<std::int16_t>& samples)
        : controller_(controller), samples_(samples) {}

    // False once every sample was handed over.
    bool next() {
        auto frame = take();
        if (!frame) {
            return false;
        }
        controller_.submitAudio(std::move(*frame));
        return true;
    }

    // The next frame's samples, none once every sample was taken.
    std::optional<std::vector<std::int16_t>> take() {
        if (offset_ >= samples_.size()) {
            return std::nullopt;
        }
        const std::size_t count = std::min(VeskaTakeController::frameSamples, samples_.size() - offset_);
        const auto from = samples_.begin() + static_cast<std::ptrdiff_t>(offset_);
        offset_ += count;
        return std::vector<std::int16_t>(from, from + static_cast<std::ptrdiff_t>(count));
    }

private:
    VeskaTakeController& controller_;
    const std::vector<std::int16_t>& samples_;
    std::size_t offset_ = 0;
};

// Hands over the first frame now and each next one when it is due; the end comes one frame's time after the
// last. A plain function, not a coroutine: g++ 12 destroys the captures of lambdas made inside coroutine
// bodies in some positions twice.
void feedAtRealTime(const FramePacer& pacer, std::shared_ptr<Feeder> feeder, OneShotResumer<std::monostate> end) {
    feeder->next();
    auto ending = std::make_shared<OneShotResumer<std::monostate>>(std::move(end));
    pacer.start([feeder](std::uint64_t) { return feeder->next(); }, [ending] { ending->resume(); });
}

// Feeds the samples one frame at a time, at real time on an absolute schedule (or without waiting), then
// stops the take.
Awaitable<void> streamAudio(VeskaTakeController& controller, const std::vector<std::int16_t>& samples, Feed feed,
                            asio::io_context::executor_type loop) {
    auto feeder = std::make_shared<Feeder>(controller, samples);
    if (feed == Feed::burst) {
        // Each frame is taken in before the next is cut: handed over without a wait, the whole file would
        // sit in posted capture buffers beside the frames made from it.
        for (auto frame = feeder->take(); frame; frame = feeder->take()) {
            co_await controller.appendAudio(std::move(*frame));
        }
    } else {
        const FramePacer pacer(loop, std::chrono::steady_clock::now(), std::chrono::nanoseconds(kFrameNs));
        auto [ended, end] = makeOneShot();
        TaskState::Registration registration;
        const auto task = co_await Task::current();
        if (task) {
            registration = task->onCancel([pacer] { pacer.cancel(); });
            if (!registration) {
                co_return;
            }
        }
        feedAtRealTime(pacer, feeder, std::move(end));
        co_await ended.wait();  // throws CancelledError when the take's end cancels the feed
        registration.reset();
        pacer.cancel();
    }
    co_await Task::checkCancellation();
    co_await controller.stopTake();
}

Awaitable<void> watchdog(std::shared_ptr<VeskaClock> clock, std::uint64_t limitNs, Task take, bool* timedOut) {
    co_await clock->sleep(limitNs);
    *timedOut = true;
    take.cancel();
}

Awaitable<void> runTake(VeskaTakeController& controller, std::vector<std::int16_t> samples, Feed feed,
                        asio::io_context::executor_type loop, Outcome* outcome) {
    auto events = co_await controller.events();
    co_await controller.startTake(std::nullopt, std::nullopt);
    const TakeState first = co_await controller.currentState();
    Task audio;
    if (audioWanted(first)) {
        const asio::any_io_executor executor = co_await asio::this_coro::executor;
        audio = Task::spawn(executor, streamAudio(controller, samples, feed, loop));
    } else {
        // The first attempt already ended the take (a refused upgrade, say): say why before giving up.
        std::cerr << "take failed: " << first.description() << '\n';
        const auto code = co_await controller.failureCode();
        if (code) {
            std::cerr << "failure code: " << *code << '\n';
        }
        const auto info = co_await controller.failureApiInfo();
        if (info && info->message()) {
            std::cerr << "service message: " << *info->message() << '\n';
        }
        if (info && info->updateURL()) {
            std::cerr << "update: " << *info->updateURL() << '\n';
        }
        outcome->failed = true;
        outcome->ended = true;
    }

    std::string lastLive;
    while (!outcome->ended) {
        auto change = co_await events.next();
        if (!change) {
            break;  // cancelled by the watchdog
        }
        if (const auto* text = change->as<TakeStateChange::TextUpdated>()) {
            const std::string live = text->output.fullLiveText();
            if (!text->output.isFinal && live != lastLive) {
                std::cout << "live: " << live << std::endl;
                lastLive = live;
            }
        } else if (const auto* completed = change->as<TakeStateChange::Completed>()) {
            std::cout << "final: " << completed->finalText << std::endl;
            outcome->completed = true;
            outcome->paraPending = completed->paragraphs == TakeStateChange::Paragraphs::awaited;
        } else if (const auto* para = change->as<TakeStateChange::ParaEnded>()) {
            if (const auto* paragraphs = para->result.as<ParaResult::Paragraphs>()) {
                std::cout << "paragraph: " << paragraphs->text << std::endl;
            } else {
                std::cerr << "no paragraph text\n";
            }
            outcome->paraPending = false;
        } else if (const auto* failed = change->as<TakeStateChange::Failed>()) {
            std::cerr << "take failed: " << failed->errorDescription << '\n';
            if (failed->code) {
                std::cerr << "failure code: " << *failed->code << '\n';
            }
            outcome->failed = true;
            outcome->ended = true;
        } else if (change->is<TakeStateChange::CapReached>()) {
            std::cerr << "cap: the take reached its ten-minute cap\n";
            outcome->capReached = true;
        } else if (const auto* changed = change->as<TakeStateChange::StateChanged>()) {
            std::cerr << "state: " << changed->to.description() << '\n';
            if (changed->to.is<TakeState::Waiting>()) {
                outcome->failed = true;
                outcome->ended = true;
            }
        }
        if (outcome->completed && !outcome->paraPending) {
            const TakeState now = co_await controller.currentState();
            outcome->ended = now.is<TakeState::Done>();
        }
    }
    if (audio) {
        audio.cancel();
        co_await audio.completion();
    }
    co_await controller.shutdown();
}

int takeMain(int argc, char** argv) {
    Feed feed = Feed::realTime;
    if (argc == 3 && std::string_view(argv[1]) == "--burst") {
        feed = Feed::burst;
        argv += 1;
        argc -= 1;
    }
    if (argc != 2) {
        std::cerr << "usage: VESKA_SERVER=<origin> veska-take [--burst] <file.wav>\n";
        return 2;
    }
    const char* server = std::getenv("VESKA_SERVER");
    std::optional<Url> origin = server && *server ? Url::parse(server) : VeskaEndpoints::defaultBaseURL();
    if (!origin) {
        std::cerr << "VESKA_SERVER is not a URL: " << server << '\n';
        return 2;
    }
    auto wav = WavFile::read(argv[1]);
    if (!wav) {
        std::cerr << argv[1] << ": " << wav.error() << '\n';
        return 2;
    }
    std::cerr << "streaming " << wav->samples.size() / static_cast<double>(AudioFrame::sampleRate) << " s of audio to "
              << origin->redactedString() << '\n';

    // One thread runs the loop: work it posts to itself then skips the scheduler's lock and wake-up.
    asio::io_context io(1);
    auto clock = std::make_shared<SystemVeskaClock>();
    VeskaTakeController controller(io.get_executor(), *origin, std::string(VeskaVersion::clientIdentifier),
                                   NetWebSocketTransport::factory(io.get_executor()), clock,
                                   std::make_shared<SystemVeskaRNG>(), nullptr, RetentionPolicy::untilText,
                                   VeskaTakeController::ParaRequest::requested, take_detail::printFailure);

    Outcome outcome;
    const std::uint64_t fileSamples = wav->samples.size();
    bool timedOut = false;
    const std::uint64_t limit = wav->samples.size() / VeskaTakeController::frameSamples * kFrameNs + kSlackNs;
    Task take =
        Task::spawn(io.get_executor(), runTake(controller, std::move(wav->samples), feed, io.get_executor(), &outcome));
    Task guard = Task::spawn(io.get_executor(), watchdog(clock, limit, take, &timedOut));
    auto stopGuard = [&]() -> Awaitable<void> {
        co_await take.completion();
        guard.cancel();
    };
    Task::spawn(io.get_executor(), stopGuard());
    io.run();
    // Connections hand their event loops to the reaper when dropped; joined here, not cut off by the exit.
    LoopReaper::drain();

    if (timedOut) {
        std::cerr << "take timed out\n";
        return 1;
    }
    if (!outcome.completed || outcome.failed) {
        return 1;
    }
    // The cap is the take machine's buffer: frames past it were never sent, whatever the file holds.
    const std::uint64_t fileFrames = (fileSamples + VeskaTakeController::frameSamples - 1) /
                                     VeskaTakeController::frameSamples;
    const auto capFrames = static_cast<std::uint64_t>(TakeMachine::maxBufferedFrames);
    if (outcome.capReached && fileFrames > capFrames) {
        std::cerr << "veska-take: the ten-minute cap ended the take at " << take_detail::tenths(capFrames)
                  << " s; the last " << take_detail::tenths(fileFrames - capFrames) << " s of the file ("
                  << take_detail::tenths(fileFrames) << " s) were not sent\n";
        return 3;
    }
    return 0;
}

}  // namespace
}  // namespace veska

int main(int argc, char** argv) {
    try {
        return veska::takeMain(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "veska-take: " << error.what() << '\n';
        return 1;
    }
}
