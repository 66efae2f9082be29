#include "VeskaUiModel/Bubble/BubbleProblem.h"

#include <algorithm>
#include <limits>
#include <string>

#include "VeskaUiModel/Text/UiString.h"

namespace veska {

namespace bubble_problem_detail {

using B = BubbleButton;

BubblePresentation card(UiString body, std::vector<BubbleButton> buttons) {
    return BubblePresentation{std::nullopt, UiStrings::text(body), std::move(buttons)};
}

BubblePresentation waitingCard(bool busy, std::vector<BubbleButton> buttons) {
    return card(busy ? UiString::waitingBusy : UiString::waitingOffline, std::move(buttons));
}

struct CardOf {
    BubblePresentation operator()(const BubbleProblem::Waiting& p) const {
        return waitingCard(p.busy, {B::retry, B::discardAndStartNew});
    }
    BubblePresentation operator()(const BubbleProblem::WaitingConfirm& p) const {
        return waitingCard(p.busy, {B::discardAndStartNew, B::cancel});
    }
    BubblePresentation operator()(const BubbleProblem::Retrying& p) const {
        const auto seconds =
            static_cast<std::int64_t>(std::min<std::uint64_t>(p.seconds, std::numeric_limits<std::int64_t>::max()));
        return BubblePresentation{
            std::nullopt,
            UiStrings::format(p.unavailable ? UiString::retryingUnavailable : UiString::retryingBusy, seconds),
            {B::retryNow, B::discard}};
    }
    BubblePresentation operator()(const BubbleProblem::Terminal& p) const {
        switch (p.kind) {
            case TerminalKind::tooLong:
                return card(UiString::tooLongFailed, {B::discard});
            case TerminalKind::forbiddenOrigin:
                return BubblePresentation{UiStrings::text(UiString::forbiddenOriginTitle),
                                          UiStrings::text(UiString::forbiddenOriginApp),
                                          {B::discard}};
            case TerminalKind::clientOutdated:
                return card(UiString::updateNeeded, {B::discard});
            case TerminalKind::other:
                break;
        }
        return card(UiString::terminalFailed, {B::discard});
    }
    BubblePresentation operator()(const BubbleProblem::FailedRetryable& failed) const {
        const bool noText = failed.cause == BubbleProblem::FailedRetryable::Cause::noText;
        return card(noText ? UiString::noTextRetryable : UiString::failedRetryable, {B::retry, B::discard});
    }
    BubblePresentation operator()(const BubbleProblem::NotSaved&) const {
        return card(UiString::failedNotSaved, {B::retry, B::discard});
    }
    // The two cards without buttons act on a click of their body.
    BubblePresentation operator()(const BubbleProblem::MicAccessOff&) const { return card(UiString::micAccessOff, {}); }
    BubblePresentation operator()(const BubbleProblem::UpdateNeeded&) const { return card(UiString::updateNeeded, {}); }
};

}  // namespace bubble_problem_detail

BubblePresentation BubbleProblem::presentation() const { return std::visit(bubble_problem_detail::CardOf{}, value_); }

}  // namespace veska
