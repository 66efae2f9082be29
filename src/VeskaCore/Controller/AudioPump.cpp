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
// The header comes from the frame codec; the samples are appended from the buffer without another copy.
std::vector<std::uint8_t> pumpWireFrame(std::uint32_t seq, const AudioFrame& frame, std::uint64_t sendNs) {
    std::vector<std::uint8_t> bytes = AudioFrame(seq, frame.nSamples, sendNs, {}).encode();
    bytes.insert(bytes.end(), frame.samples.begin(), frame.samples.end());
    return bytes;
}

// Sends one message; the failure's text, or nothing when it went out.
Awaitable<std::optional<std::string>> pumpSend(VeskaTransport& target, TransportMessage message) {
    try {
        co_await target.send(std::move(message));
    } catch (const std::exception& error) {
        co_return std::string(error.what());
    } catch (...) {
        co_return std::string("unknown error");
    }
    co_return std::nullopt;
}

}  // namespace

AudioPump::AudioPump(std::shared_ptr<VeskaClock> clock, ControllerFailureReporter reporter, double rate)
    : clock_(std::move(clock)), reporter_(std::move(reporter)), rate_(rate) {}

void AudioPump::reset() {
    generation_ += 1;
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
    return generation_;
}

void AudioPump::kick() {
    if (waiter_) {
        auto waiter = std::move(*waiter_);
        waiter_.reset();
        waiter.resume();
    }
}

void AudioPump::requestStop() {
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
    bool sendFailureReported = false;
    for (;;) {
        const bool cancelled = co_await Task::isCurrentCancelled();
        if (cancelled || !current(generation, port)) {
            co_return;
        }
        const std::size_t index = sent_;
        if (index < port.bufferedFrames().size()) {
            sent_ = index + 1;
            auto bytes =
                pumpWireFrame(static_cast<std::uint32_t>(index), port.bufferedFrames()[index], clock_->nowNanoseconds());
            const auto failure = co_await pumpSend(*sending, TransportMessage::binary(std::move(bytes)));
            if (failure && !sendFailureReported) {
                sendFailureReported = true;
                reportFailure(reporter_, ControllerFailure::Kind::send,
                              "audio frame " + std::to_string(index) + ": " + *failure);
            }
            const std::uint64_t interval = ReplayRate::intervalNs(rate_);
            const std::uint64_t target = saturating::add(
                paceStartNs_, saturating::multiply(static_cast<std::uint64_t>(index) + 1, interval));
            const std::uint64_t now = clock_->nowNanoseconds();
            if (target > now) {
                try {
                    co_await clock_->sleep(target - now);
                } catch (const CancelledError&) {
                    // Checked at the top of the loop.
                }
            }
            continue;
        }
        if (stopPending_ && !stopSent_) {
            stopSent_ = true;
            const auto failure = co_await pumpSend(*sending, TransportMessage::text(std::string(ClientStopMessage::text)));
            if (failure) {
                reportFailure(reporter_, ControllerFailure::Kind::send, "stop message: " + *failure);
            } else if (generation_ == generation) {
                co_await port.stopDelivered();
            }
            continue;
        }
        auto [waiter, resumer] = makeOneShot();
        waiter_ = std::move(resumer);
        try {
            co_await waiter.wait();
        } catch (const CancelledError&) {
            // Checked at the top of the loop.
        }
    }
}

}  // namespace veska
