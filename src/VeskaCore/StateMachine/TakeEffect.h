#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "VeskaCore/Model/AudioFrame.h"
#include "VeskaCore/Model/ParaResult.h"
#include "VeskaCore/Reducer/RenderedOutput.h"
#include "VeskaCore/Support/HttpHeaders.h"
#include "VeskaCore/Support/VariantCases.h"

namespace veska {

// One thing the take machine asks its owner to do. The owner carries out a step's effects in the order given,
// each finished before the next starts.
class TakeEffect : public VariantCases<TakeEffect> {
public:
    // Open a new connection with these upgrade headers; report transportConnected or how it failed.
    struct Connect {
        HttpHeaders headers;
        friend bool operator==(const Connect&, const Connect&) = default;
    };
    struct SendStart {
        std::string client;
        std::optional<std::vector<std::string>> langs;
        bool replay = false;
        friend bool operator==(const SendStart&, const SendStart&) = default;
    };
    struct SendAudio {
        AudioFrame frame;
        friend bool operator==(const SendAudio&, const SendAudio&) = default;
    };
    // Send the take so far on the new connection, at most maxRate times real time.
    struct ReplayBuffer {
        // The client never asks for a replay faster than this multiple of real time.
        static constexpr double speedLimit = 4.0;

        std::vector<AudioFrame> frames;
        double maxRate = speedLimit;
        friend bool operator==(const ReplayBuffer&, const ReplayBuffer&) = default;
    };
    // Close the current connection and forget it.
    struct CloseTransport {
        std::uint16_t code = 1000;
        std::optional<std::string> reason;
        friend bool operator==(const CloseTransport&, const CloseTransport&) = default;
    };
    // Start or restart the retry timer; it feeds retryTimerFired.
    struct ScheduleRetry {
        std::uint64_t delayMs = 0;
        friend bool operator==(const ScheduleRetry&, const ScheduleRetry&) = default;
    };
    // Never produced by the machine; the owner publishes rendered text through the same channel.
    struct UpdateText {
        RenderedOutput output;
        friend bool operator==(const UpdateText&, const UpdateText&) = default;
    };
    struct QueueProgress {
        std::uint32_t position = 0;
        std::uint32_t ahead = 0;
        friend bool operator==(const QueueProgress&, const QueueProgress&) = default;
    };
    struct Completed {
        std::string finalText;
        friend bool operator==(const Completed&, const Completed&) = default;
    };
    struct ParaEnded {
        ParaResult result;
        friend bool operator==(const ParaEnded&, const ParaEnded&) = default;
    };
    struct Failed {
        std::string reason;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    // Send the stop message once every queued frame is out; feed stopDelivered when it is.
    struct SendStop {
        friend bool operator==(const SendStop&, const SendStop&) = default;
    };
    // A new connection's start message is going out: reset the live transcript for it.
    struct ClearInterim {
        friend bool operator==(const ClearInterim&, const ClearInterim&) = default;
    };
    // Send no more audio on the current connection.
    struct StopSending {
        friend bool operator==(const StopSending&, const StopSending&) = default;
    };

    using Case = std::variant<Connect, SendStart, SendAudio, ReplayBuffer, CloseTransport, ScheduleRetry, UpdateText,
                              QueueProgress, Completed, ParaEnded, Failed, SendStop, ClearInterim, StopSending>;

    template <class T>
    requires std::is_constructible_v<Case, T&&> TakeEffect(T&& value) : value_(std::forward<T>(value)) {}

    static TakeEffect connect(HttpHeaders headers) { return Connect{std::move(headers)}; }
    static TakeEffect sendStart(std::string client, std::optional<std::vector<std::string>> langs, bool replay) {
        return SendStart{std::move(client), std::move(langs), replay};
    }
    static TakeEffect sendAudio(AudioFrame frame) { return SendAudio{std::move(frame)}; }
    static TakeEffect replayBuffer(std::vector<AudioFrame> frames, double maxRate) {
        return ReplayBuffer{std::move(frames), maxRate};
    }
    static TakeEffect closeTransport(std::uint16_t code, std::optional<std::string> reason) {
        return CloseTransport{code, std::move(reason)};
    }
    static TakeEffect scheduleRetry(std::uint64_t delayMs) { return ScheduleRetry{delayMs}; }
    static TakeEffect updateText(RenderedOutput output) { return UpdateText{std::move(output)}; }
    static TakeEffect queueProgress(std::uint32_t position, std::uint32_t ahead) {
        return QueueProgress{position, ahead};
    }
    static TakeEffect completed(std::string finalText) { return Completed{std::move(finalText)}; }
    static TakeEffect paraEnded(ParaResult result) { return ParaEnded{std::move(result)}; }
    static TakeEffect failed(std::string reason) { return Failed{std::move(reason)}; }
    static TakeEffect sendStop() { return SendStop{}; }
    static TakeEffect clearInterim() { return ClearInterim{}; }
    static TakeEffect stopSending() { return StopSending{}; }

    const Case& value() const { return value_; }

    friend bool operator==(const TakeEffect&, const TakeEffect&) = default;

private:
    Case value_;
};

}  // namespace veska
