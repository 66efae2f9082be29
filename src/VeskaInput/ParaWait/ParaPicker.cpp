#include "VeskaInput/ParaWait/ParaPicker.h"

#include <utility>

#include <asio/awaitable.hpp>

#include "VeskaCore/Support/Saturating.h"
#include "VeskaCore/Transport/SystemVeskaClock.h"
#include "VeskaInput/ParaWait/ParaWait.h"

namespace veska {
namespace para_picker_detail {

VeskaClock& systemClock() {
    static SystemVeskaClock clock;
    return clock;
}

}  // namespace para_picker_detail

ParaPicker::ParaPicker() : ParaPicker(para_picker_detail::systemClock()) {}

ParaPicker::ParaPicker(VeskaClock& clock)
    : ParaPicker([&clock] { return clock.nowNanoseconds() / 1'000'000; },
                 [&clock](std::uint64_t milliseconds) {
                     return clock.sleep(saturating::millisecondsToNanoseconds(milliseconds));
                 }) {}

ParaPicker::ParaPicker(NowMs nowMs, ParaSleep sleep)
    : waiter_(std::make_unique<ParaWaiter>()), nowMs_(std::move(nowMs)), sleep_(std::move(sleep)) {}

void ParaPicker::takeStarted() {
    {
        std::lock_guard lock(mutex_);
        finalAtMs_.reset();
    }
    waiter_->reset();
}

void ParaPicker::final(bool awaited) {
    {
        std::lock_guard lock(mutex_);
        finalAtMs_ = nowMs_();
    }
    if (awaited) {
        waiter_->expect();
    }
}

std::optional<std::uint64_t> ParaPicker::finalAtMs() const {
    std::lock_guard lock(mutex_);
    return finalAtMs_;
}

void ParaPicker::ended(ParaResult result) { waiter_->deliver(std::move(result)); }

Awaitable<ParaPick> ParaPicker::pick(ParaTarget target, std::string finalText,
                                     std::vector<std::vector<std::int64_t>> uncertain) {
    if (target == ParaTarget::flat) {
        ParaPick flat{ParaTarget::flat, std::move(finalText), std::move(uncertain), false, 0};
        co_return flat;
    }
    // Copied so that nothing of the picker is touched after the suspension.
    const NowMs nowMs = nowMs_;
    const std::uint64_t start = nowMs();
    std::uint64_t timeoutMs = 0;
    if (const std::optional<std::uint64_t> finalAt = finalAtMs()) {
        const std::uint64_t elapsed = start >= *finalAt ? start - *finalAt : 0;
        timeoutMs = ParaWait::remainingMs(elapsed);
    }
    std::optional<ParaResult> result = co_await waiter_->wait(timeoutMs, sleep_);
    const std::uint64_t end = nowMs();
    const std::uint64_t waited = end >= start ? end - start : 0;
    ParaWait::Choice choice = ParaWait::choose(target, finalText, uncertain, result);
    ParaPick picked{target, std::move(choice.text), std::move(choice.uncertain), choice.applied, waited};
    co_return picked;
}

}  // namespace veska
