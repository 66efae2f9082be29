/*
 * Moves buffered frames to a transport in index order, followed by a stop message. begin() hands
 * out the generation that run() is to be started with; run() then sends from sent_ onward, sleeps
 * until the next frame is due and parks on a one-shot when nothing is left. kick() either sends in
 * place of the parked loop or resumes it. reset() raises the generation, which is how work begun
 * for an earlier connection learns that it is stale.
 */
#include "VeskaCore/Controller/AudioPump.h"

#include <exception>
#include <string>
#include <utility>

#include <asio/awaitable.hpp>

#include "VeskaCore/Controller/ReplayRate.h"
#include "VeskaCore/Model/ClientStopMessage.h"
#include "VeskaCore/Runtime/CancelledError.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/Support/Saturating.h"
#include "VeskaCore/Transport/TransportMessage.h"
#include "VeskaCore/Transport/VeskaClock.h"
#include "VeskaCore/Transport/VeskaTransport.h"

namespace veska {

namespace {

// The binary message of a buffered frame as the pump sends it: its buffer index as seq and a fresh send time.
std::vector<std::uint8_t> pumpWireFrame(std::uint32_t seq, const AudioFrame& frame, std::uint64_t sendNs) {
    return frame.encodeAs(seq, sendNs);
}

// Sends one message; the failure's text, or nothing when it went out.
Awaitable<std::optional<std::string>> pumpSend(VeskaTransport& target, TransportMessage message) {
    // A failure comes back as text instead of an exception, so one failed send does not end the
    // loop in run().
    try {
        co_await target.send(std::move(message));
    } catch (const std::exception& error) {
        co_return std::string(error.what());
    } catch (...) {
        co_return std::string("unknown error");
    }
    co_return std::nullopt;
}

// Hands one message over without waiting: sent (or failed, with the failure's text), or refused by a
// transport that needs the caller to wait.
struct QuickSend {
    bool taken = false;
    std::optional<std::string> failure;
};

QuickSend pumpTrySend(VeskaTransport& target, TransportMessage& message) {
    try {
        return {target.trySend(message), std::nullopt};
    } catch (const std::exception& error) {
        // A send that throws counts as taken: the caller moves past the frame and reports the
        // failure, and the loop does not send it again.
        return {true, std::string(error.what())};
    } catch (...) {
        return {true, std::string("unknown error")};
    }
}

}  // namespace

AudioPump::AudioPump(std::shared_ptr<VeskaClock> clock, ControllerFailureReporter reporter, double rate)
    : clock_(std::move(clock)), reporter_(std::move(reporter)), rate_(rate) {}

void AudioPump::reset() {
    // The new generation must be in place before kick() wakes the loop, which compares it with its
    // own and ends. With parked_ cleared, kick() cannot send for the old connection and goes
    // straight to the wake-up.
    generation_ += 1;
    parked_.reset();
    started_ = false;
    sent_ = 0;
    stopPending_ = false;
    stopSent_ = false;
    kick();
}

std::optional<std::uint64_t> AudioPump::begin() {
    if (started_) {
        return std::nullopt;
    }
    started_ = true;
    paceStartNs_ = clock_->nowNanoseconds();
    // Zero makes the first frame due at once; later due times are counted from paceStartNs_.
    nextDueNs_ = 0;
    return generation_;
}

void AudioPump::kick() {
    // Without a waiter the loop is not parked, and it looks at the buffer again by itself before
    // it parks.
    if (!waiter_ || sendWhileParked()) {
        return;
    }
    // waiter_ is emptied before the resume, so that a waiter stored by the loop when it parks
    // again is not wiped and the old one is not resumed twice.
    auto waiter = std::move(*waiter_);
    waiter_.reset();
    waiter.resume();
}

bool AudioPump::sendWhileParked() {
    if (!parked_ || !current(parked_->generation, *parked_->port) || stopPending_) {
        return false;
    }
    const std::vector<AudioFrame>& frames = parked_->port->bufferedFrames();
    while (sent_ < frames.size()) {
        const std::size_t index = sent_;
        const std::uint64_t now = clock_->nowNanoseconds();
        if (now < nextDueNs_) {
            return false;  // a paced replay: the loop waits for the frame's turn
        }
        auto message = TransportMessage::binary(pumpWireFrame(static_cast<std::uint32_t>(index), frames[index], now));
        const QuickSend sent = pumpTrySend(*parked_->sending, message);
        // On a refusal sent_ stays put, so the loop builds the same frame again with a newer send
        // time and waits for the transport.
        if (!sent.taken) {
            return false;
        }
        sent_ = index + 1;
        afterFrameSent(parked_->generation, index, sent.failure);
    }
    return true;
}

void AudioPump::afterFrameSent(std::uint64_t generation, std::size_t index, const std::optional<std::string>& failure) {
    // This comes before the generation check, so a failure that arrives after reset() is still
    // reported.
    if (failure && failureReportedFor_ != generation) {
        failureReportedFor_ = generation;
        reportFailure(reporter_, ControllerFailure::Kind::send,
                      "audio frame " + std::to_string(index) + ": " + *failure);
    }
    if (generation != generation_) {
        return;  // a send that finished after its connection was given up sets nothing for the next one
    }
    // Due times are counted from the start of the pace, not from the last send, so delays do not
    // add up. If the interval were 20 ms, the frame after index 4 would be due 100 ms after the
    // start; when that has already passed, it goes out at once.
    nextDueNs_ = saturating::add(
        paceStartNs_, saturating::multiply(static_cast<std::uint64_t>(index) + 1, ReplayRate::intervalNs(rate_)));
}

void AudioPump::requestStop() {
    // Set before kick(), because the flag makes sendWhileParked() decline and so leaves the
    // remaining frames and the stop message to the loop.
    stopPending_ = true;
    kick();
}

bool AudioPump::current(std::uint64_t generation, const Port& port) const {
    return generation_ == generation && port.maySend();
}

Awaitable<void> AudioPump::run(std::uint64_t generation, std::shared_ptr<VeskaTransport> sending, Port& port) {
    if (!sending) {
        co_return;
    }
    for (;;) {
        const bool cancelled = co_await Task::isCurrentCancelled();
        if (cancelled || !current(generation, port)) {
            co_return;
        }
        const std::size_t index = sent_;
        if (index < port.bufferedFrames().size()) {
            const std::uint64_t due = nextDueNs_;
            const std::uint64_t before = clock_->nowNanoseconds();
            if (due > before) {
                // The frame before went out while the loop was parked, sooner than the rate allows this one.
                co_await sleepUntilDue(due - before);
                // A reset or cancellation may have come during the sleep, so everything is checked
                // again before sending.
                continue;
            }
            // Advanced before the await: reset() may run during the send, and a later write would
            // overwrite the zero it set for the next connection.
            sent_ = index + 1;
            auto bytes = pumpWireFrame(static_cast<std::uint32_t>(index), port.bufferedFrames()[index],
                                       clock_->nowNanoseconds());
            const auto failure = co_await pumpSend(*sending, TransportMessage::binary(std::move(bytes)));
            afterFrameSent(generation, index, failure);
            const std::uint64_t target = nextDueNs_;
            const std::uint64_t now = clock_->nowNanoseconds();
            if (target > now) {
                co_await sleepUntilDue(target - now);
            }
            continue;
        }
        // Reached only when no buffered frame is unsent, which puts the stop message after the
        // audio. stopSent_ is set before the send, so a failed stop message is not tried again.
        if (stopPending_ && !stopSent_) {
            stopSent_ = true;
            const auto failure =
                co_await pumpSend(*sending, TransportMessage::text(std::string(ClientStopMessage::text)));
            if (failure) {
                reportFailure(reporter_, ControllerFailure::Kind::send, "stop message: " + *failure);
            } else if (generation_ == generation) {
                co_await port.stopDelivered();
            }
            continue;
        }
        // Nothing suspends between the checks above and the storing of the waiter, so no kick() on
        // the strand can fall in between and be lost.
        auto [waiter, resumer] = makeOneShot();
        waiter_ = std::move(resumer);
        parked_ = Parked{generation, sending, &port};
        try {
            co_await waiter.wait();
        } catch (const CancelledError&) {
            // Checked at the top of the loop.
        }
        // From here the loop sends for itself again, so kick() must not act for it. The generation
        // test spares an entry that a newer loop has stored meanwhile.
        if (parked_ && parked_->generation == generation) {
            parked_.reset();
        }
    }
}

Awaitable<void> AudioPump::sleepUntilDue(std::uint64_t nanoseconds) {
    try {
        co_await clock_->sleep(nanoseconds);
    } catch (const CancelledError&) {
        // Checked at the top of the loop.
    }
}

}  // namespace veska
