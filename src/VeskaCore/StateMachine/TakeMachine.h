#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "VeskaCore/StateMachine/TakeEffect.h"
#include "VeskaCore/StateMachine/TakeInput.h"
#include "VeskaCore/StateMachine/TakeMachineContext.h"
#include "VeskaCore/StateMachine/TakeState.h"

namespace veska {

// The pure state machine of one take: (state, input, context) -> (next state, ordered effects), the context
// updated in place. It owns no threads, timers or sockets; time and chance come only through the context's
// clock and random source, so a settable clock and a fixed random source drive it completely. Not
// thread-safe: the owner feeds one input at a time.
class TakeMachine {
public:
    TakeMachine() = delete;

    static constexpr std::uint64_t connectTimeoutNs = 10'000'000'000ULL;
    static constexpr std::uint64_t stopSafetyTimeoutNs = 30'000'000'000ULL;
    static constexpr std::uint64_t networkWindowNs = 120'000'000'000ULL;
    static constexpr std::uint64_t paraTailCapNs = 25'000'000'000ULL;
    static constexpr std::int64_t maxBufferedFrames = 6000;
    // The failure code of a take whose stream upgrade the service refused with HTTP 403 (an origin it does not
    // accept). The other codes a take fails with are the service's own and ApiCompat::clientOutdatedError.
    static constexpr std::string_view forbiddenOriginCode = "forbidden_origin";

    struct Transition {
        TakeState next;
        std::vector<TakeEffect> effects;
        friend bool operator==(const Transition&, const Transition&) = default;
    };

    // One step followed by the deadline normalisation of the next state. Never fails for any input.
    static Transition transition(const TakeState& state, const TakeInput& input, TakeMachineContext& context);
    // The same, keeping what it needs of the input (a frame's samples) by moving instead of copying.
    static Transition transition(const TakeState& state, TakeInput&& input, TakeMachineContext& context);

    // The earliest pending deadline (connect, stop safety, paragraph tail, end of the outage window), or
    // none. The owner arms its single deadline timer with it after every input and feeds clockAdvance when it
    // is due.
    static std::optional<std::uint64_t> nextDeadlineNs(const TakeState& state, const TakeMachineContext& context);

    // Drops the deadlines that cannot fire in the given state; part of every transition.
    static void normalizeDeadlines(const TakeState& state, TakeMachineContext& context);
};

}  // namespace veska
