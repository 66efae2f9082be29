/*
 * Defines the closed set of inputs the take machine reacts to, as one value type around a variant.
 * Each case is a small struct holding just the data its handler may need, and the static factories
 * build a case and wrap it. The machine visits value() to pick the handler, so a new case needs an
 * entry in the variant and a matching handler there.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "VeskaCore/Model/ApiInfo.h"
#include "VeskaCore/Model/AudioFrame.h"
#include "VeskaCore/Model/ServerEvent.h"
#include "VeskaCore/Support/VariantCases.h"

namespace veska {

// One thing that happened to a take, as the controller feeds it to the take machine: a user call, a frame of
// audio, a service event, a transport outcome or a timer.
class TakeInput : public VariantCases<TakeInput> {
public:
    struct StartTake {
        // Kept in the machine's context and repeated in the start message of each connection the
        // take opens.
        std::optional<std::vector<std::string>> langs;
        friend bool operator==(const StartTake&, const StartTake&) = default;
    };
    // The case the machine knows as audioFrame.
    struct Audio {
        // Buffered for replay as well as sent live, until the take is stopped.
        AudioFrame frame;
        friend bool operator==(const Audio&, const Audio&) = default;
    };
    // The case the machine knows as serverEvent.
    struct Event {
        ServerEvent event;
        friend bool operator==(const Event&, const Event&) = default;
    };
    // The code decides what follows: 1000 is a normal end, 1008 a failure, 1011 a retry or a
    // failure depending on the reason, 1012 and 1013 a busy service, and other codes count as a
    // network drop.
    struct TransportClosed {
        std::uint16_t code = 0;
        std::optional<std::string> reason;
        friend bool operator==(const TransportClosed&, const TransportClosed&) = default;
    };
    struct TransportError {
        // Not read by the machine, which treats the error as a network drop whatever it says.
        std::string message;
        friend bool operator==(const TransportError&, const TransportError&) = default;
    };
    struct HandshakeRejected {
        // 426 means an outdated client and 403 a refused origin; other statuses are handled as a
        // network drop.
        std::int64_t status = 0;
        friend bool operator==(const HandshakeRejected&, const HandshakeRejected&) = default;
    };
    struct ClientOutdated {
        // When absent, the machine fills in its default information for an outdated client.
        std::optional<ApiInfo> apiInfo;
        friend bool operator==(const ClientOutdated&, const ClientOutdated&) = default;
    };
    struct TransportConnected {
        friend bool operator==(const TransportConnected&, const TransportConnected&) = default;
    };
    struct StopTake {
        friend bool operator==(const StopTake&, const StopTake&) = default;
    };
    struct CancelTake {
        friend bool operator==(const CancelTake&, const CancelTake&) = default;
    };
    struct RetryTimerFired {
        friend bool operator==(const RetryTimerFired&, const RetryTimerFired&) = default;
    };
    // Carries no time: the machine reads its own clock and checks which deadlines have passed.
    struct ClockAdvance {
        friend bool operator==(const ClockAdvance&, const ClockAdvance&) = default;
    };
    struct StopDelivered {
        friend bool operator==(const StopDelivered&, const StopDelivered&) = default;
    };
    // Stops the take as StopTake does, but also records that the cap was the cause if no stop came
    // first.
    struct TenMinuteCapReached {
        friend bool operator==(const TenMinuteCapReached&, const TenMinuteCapReached&) = default;
    };
    // Has an effect while the take is waiting or after a failure that allows a retry, and is
    // ignored otherwise.
    struct UserRetryRequested {
        friend bool operator==(const UserRetryRequested&, const UserRetryRequested&) = default;
    };
    struct UserDiscardRequested {
        friend bool operator==(const UserDiscardRequested&, const UserDiscardRequested&) = default;
    };

    using Case = std::variant<StartTake, Audio, Event, TransportClosed, TransportError, HandshakeRejected,
                              ClientOutdated, TransportConnected, StopTake, CancelTake, RetryTimerFired, ClockAdvance,
                              StopDelivered, TenMinuteCapReached, UserRetryRequested, UserDiscardRequested>;

    // Accepts whatever the variant can be built from and converts implicitly, which is what lets
    // the factories below return a bare case struct.
    template <class T>
    requires std::is_constructible_v<Case, T&&> TakeInput(T&& value) : value_(std::forward<T>(value)) {}

    static TakeInput startTake(std::optional<std::vector<std::string>> langs) { return StartTake{std::move(langs)}; }
    static TakeInput audioFrame(AudioFrame frame) { return Audio{std::move(frame)}; }
    static TakeInput serverEvent(ServerEvent event) { return Event{std::move(event)}; }
    static TakeInput transportClosed(std::uint16_t code, std::optional<std::string> reason) {
        return TransportClosed{code, std::move(reason)};
    }
    static TakeInput transportError(std::string message) { return TransportError{std::move(message)}; }
    static TakeInput handshakeRejected(std::int64_t status) { return HandshakeRejected{status}; }
    static TakeInput clientOutdated(std::optional<ApiInfo> apiInfo) { return ClientOutdated{std::move(apiInfo)}; }
    static TakeInput transportConnected() { return TransportConnected{}; }
    static TakeInput stopTake() { return StopTake{}; }
    static TakeInput cancelTake() { return CancelTake{}; }
    static TakeInput retryTimerFired() { return RetryTimerFired{}; }
    static TakeInput clockAdvance() { return ClockAdvance{}; }
    static TakeInput stopDelivered() { return StopDelivered{}; }
    static TakeInput tenMinuteCapReached() { return TenMinuteCapReached{}; }
    static TakeInput userRetryRequested() { return UserRetryRequested{}; }
    static TakeInput userDiscardRequested() { return UserDiscardRequested{}; }

    const Case& value() const { return value_; }
    // Mutable access lets the machine move an audio frame out of an input it was given as an
    // rvalue.
    Case& value() { return value_; }

    friend bool operator==(const TakeInput&, const TakeInput&) = default;

private:
    Case value_;
};

}  // namespace veska
