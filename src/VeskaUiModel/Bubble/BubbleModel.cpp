#include "VeskaUiModel/Bubble/BubbleModel.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "VeskaCore/Support/Saturating.h"
#include "VeskaCore/Support/Unicode.h"
#include "VeskaUiModel/Text/UiString.h"

namespace veska {

namespace bubble_model_detail {

constexpr std::string_view kServerBusyPrefix = "Server busy";

std::int64_t asPlaceholder(std::uint64_t value) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::int64_t>::max()));
}

// Whole seconds, rounded up, of a retry delay.
std::uint64_t secondsUntilRetry(std::uint64_t delayMs) { return saturating::add(delayMs, 999) / 1000; }

bool isRetryState(const TakeState& state) { return state.isRetrying(); }

// What a button press on a card does.
enum class ButtonAction { retry, discardAndHide, discardAndStartNew, backToWaiting };

struct ButtonRow {
    // Which cards the row applies to.
    bool (*card)(const BubbleProblem&);
    BubbleButton button;
    ButtonAction action;
};

bool waitingCard(const BubbleProblem& p) { return p.is<BubbleProblem::Waiting>(); }
bool confirmCard(const BubbleProblem& p) { return p.is<BubbleProblem::WaitingConfirm>(); }
bool retryingCard(const BubbleProblem& p) { return p.is<BubbleProblem::Retrying>(); }
bool failedRetryableCard(const BubbleProblem& p) { return p.is<BubbleProblem::FailedRetryable>(); }
bool notSavedCard(const BubbleProblem& p) { return p.is<BubbleProblem::NotSaved>(); }
bool terminalCard(const BubbleProblem& p) { return p.is<BubbleProblem::Terminal>(); }

// The button table. A press counts only when its card shows that button (checked before the table is read).
constexpr ButtonRow kButtonTable[] = {
    {waitingCard, BubbleButton::retry, ButtonAction::retry},
    {waitingCard, BubbleButton::discardAndStartNew, ButtonAction::discardAndStartNew},
    {confirmCard, BubbleButton::discardAndStartNew, ButtonAction::discardAndStartNew},
    {confirmCard, BubbleButton::cancel, ButtonAction::backToWaiting},
    {retryingCard, BubbleButton::retryNow, ButtonAction::retry},
    {retryingCard, BubbleButton::discard, ButtonAction::discardAndHide},
    {failedRetryableCard, BubbleButton::retry, ButtonAction::retry},
    {failedRetryableCard, BubbleButton::discard, ButtonAction::discardAndHide},
    {notSavedCard, BubbleButton::retry, ButtonAction::retry},
    {notSavedCard, BubbleButton::discard, ButtonAction::discardAndHide},
    {terminalCard, BubbleButton::discard, ButtonAction::discardAndHide},
};

}  // namespace bubble_model_detail

// One step of the machine over the model's fields: a handler per input, then the refresh that derives the
// shown state from the take's state.
class BubbleStep {
public:
    BubbleStep(BubbleModel& model, std::uint64_t nowMs) : m_(model), nowMs_(nowMs) {}

    std::vector<BubbleEffect> run(const BubbleInput& input) {
        std::visit([this](const auto& value) { on(value); }, input.value());
        return std::move(effects_);
    }

private:
    void emit(BubbleEffect effect) { effects_.push_back(std::move(effect)); }
    std::uint64_t deadline() const { return saturating::add(nowMs_, BubbleModel::flashMs); }
    const std::string* finalText() const {
        const auto* shown = m_.state_.as<BubbleState::Final>();
        return shown != nullptr ? &shown->text : nullptr;
    }

    // ---- Take events ------------------------------------------------------------------------------------------

    void on(const BubbleInput::Take& input) {
        std::visit([this](const auto& change) { onTake(change); }, input.change.value());
    }

    void onTake(const TakeStateChange::StateChanged& change) {
        // A take cancelled while it recorded goes straight to idle: without this the live bubble (which has no
        // close button) would keep saying "Recording — speak now" until the next take. A late idle that
        // arrives after takeStarted finds the machine already at idle and is ignored.
        if (change.to.is<TakeState::Idle>() && m_.state_.is<BubbleState::Live>() &&
            !m_.takeState_.is<TakeState::Idle>()) {
            m_.takeState_ = change.to;
            m_.state_ = BubbleState::hidden();
            return;
        }
        m_.takeState_ = change.to;
        if (bubble_model_detail::isRetryState(change.to) && !m_.stopped_) {
            m_.reconnectAttempts_ = saturating::add(m_.reconnectAttempts_, 1);
        }
        if (change.to.is<TakeState::Stopping>() || change.to.is<TakeState::QueuedStopping>()) {
            m_.stopped_ = true;
        }
        refresh();
    }

    void onTake(const TakeStateChange::TextUpdated& change) {
        m_.committed_ = change.output.committedText;
        m_.tentative_.clear();
        for (const std::string* layer : {&change.output.tentativeText, &change.output.previewText}) {
            if (layer->empty()) {
                continue;
            }
            if (!m_.tentative_.empty()) {
                m_.tentative_ += ' ';
            }
            m_.tentative_ += *layer;
        }
        if (m_.state_.is<BubbleState::Live>()) {
            refresh();
        }
    }

    void onTake(const TakeStateChange::QueueProgress& change) {
        m_.takeState_ = m_.stopped_ ? TakeState::queuedStopping() : TakeState::queued(change.position, change.ahead);
        refresh();
    }

    void onTake(const TakeStateChange::Completed& change) {
        if (unicode::trimmedWhitespaceAndNewlines(change.finalText).empty()) {
            m_.state_ = BubbleState::noText(deadline());
        } else {
            m_.state_ = BubbleState::final(change.finalText);
        }
    }

    void onTake(const TakeStateChange::ParaEnded& change) {
        const auto* paragraphs = change.result.as<ParaResult::Paragraphs>();
        if (paragraphs != nullptr && m_.state_.is<BubbleState::Final>()) {
            m_.state_ = BubbleState::final(paragraphs->text);
            m_.finalUncertain_ = paragraphs->uncertain;
        }
    }

    // Failures arrive as takeFailed with the change's flags, the cap as capReached.
    void onTake(const TakeStateChange::LanguageIdentified&) {}
    void onTake(const TakeStateChange::Failed&) {}
    void onTake(const TakeStateChange::CapReached&) {}

    void onTake(const TakeStateChange::RecordingStored& change) {
        m_.recordingNotSaved_ = change.stored == TakeStateChange::Stored::notSaved;
        const auto* shown = m_.state_.as<BubbleState::Problem>();
        if (shown == nullptr) {
            return;
        }
        const BubbleProblem& problem = shown->problem;
        if (problem.is<BubbleProblem::FailedRetryable>() ||
            (problem.is<BubbleProblem::NotSaved>() && m_.takeState_.is<TakeState::Failed>())) {
            // The card keeps saying why the take failed.
            const BubbleProblem card = problem.is<BubbleProblem::FailedRetryable>() ? problem
                                                                                    : BubbleProblem::failedRetryable();
            m_.state_ = BubbleState::problem(savedOr(card));
        } else if (problem.is<BubbleProblem::Waiting>() || problem.is<BubbleProblem::Retrying>() ||
                   problem.is<BubbleProblem::NotSaved>()) {
            refresh();
        }
    }

    // A card that says the recording is saved, unless its last write failed.
    BubbleProblem savedOr(BubbleProblem card) const {
        return m_.recordingNotSaved_ ? BubbleProblem::notSaved() : std::move(card);
    }

    void on(const BubbleInput::TakeFailed& input) {
        // An empty answer whose audio is kept for Retry waits for the user's choice; the note that hides by
        // itself (and discards the take) is only for one that cannot be retried.
        const bool noText = input.reason.starts_with(BubbleModel::emptyFinalReason);
        if (noText && !input.retryable) {
            m_.state_ = BubbleState::noText(deadline());
        } else if (input.retryable) {
            using Cause = BubbleProblem::FailedRetryable::Cause;
            m_.state_ =
                BubbleState::problem(savedOr(BubbleProblem::failedRetryable(noText ? Cause::noText : Cause::failure)));
        } else {
            m_.state_ = BubbleState::problem(BubbleProblem::terminal(TerminalKinds::from(input.code)));
        }
    }

    void on(const BubbleInput::TakeStarted& input) {
        m_.capture_ = input.capture == BubbleInput::Capture::running ? BubbleModel::Capture::running
                                                                     : BubbleModel::Capture::notStarted;
        m_.recordingNotSaved_ = false;
        m_.wordBusy_ = false;
        m_.finalNote_.reset();
        m_.takeState_ = TakeState::idle();
        m_.stopped_ = false;
        m_.reconnectAttempts_ = 0;
        m_.committed_.clear();
        m_.tentative_.clear();
        m_.capReached_ = false;
        m_.finalUncertain_.clear();
        m_.state_ = BubbleState::live("", "", liveStatus());
    }

    void on(const BubbleInput::CaptureEnded&) {
        if (m_.capture_ != BubbleModel::Capture::running) {
            return;
        }
        m_.capture_ = BubbleModel::Capture::ended;
        if (m_.state_.is<BubbleState::Live>()) {
            refresh();
        }
    }

    void on(const BubbleInput::CapReached&) {
        m_.capReached_ = true;
        m_.stopped_ = true;
        if (m_.state_.is<BubbleState::Live>()) {
            refresh();
        }
    }

    void on(const BubbleInput::MicDenied&) { m_.state_ = BubbleState::problem(BubbleProblem::micAccessOff()); }
    void on(const BubbleInput::UpdateNeeded&) { m_.state_ = BubbleState::problem(BubbleProblem::updateNeeded()); }

    void on(const BubbleInput::MicTappedWhileWaiting&) {
        // The confirmation repeats the waiting card's "saved", which a failed write made untrue.
        if (m_.recordingNotSaved_) {
            return;
        }
        if (const auto* waiting = m_.takeState_.as<TakeState::Waiting>()) {
            const bool busy = waiting->reason.starts_with(bubble_model_detail::kServerBusyPrefix);
            m_.state_ = BubbleState::problem(BubbleProblem::waitingConfirm(busy));
        }
    }

    // ---- Where the final text went --------------------------------------------------------------------------

    void on(const BubbleInput::Inserted& input) {
        m_.wordBusy_ = false;
        if (const std::string* text = finalText()) {
            std::string status;
            if (input.latencyMs) {
                status = UiStrings::formatSeconds(UiString::statusTranscribed, *input.latencyMs);
            }
            const InsertFade fade = InsertFade::inserted(nowMs_, !m_.finalUncertain_.empty());
            m_.state_ = BubbleState::inserted(*text, std::move(status), fade);
        }
    }

    void on(const BubbleInput::Pasted&) {
        m_.wordBusy_ = false;
        if (const std::string* text = finalText()) {
            m_.state_ =
                BubbleState::inserted(*text, UiStrings::text(UiString::clickToCopy), InsertFade::pasted(nowMs_));
        }
    }

    void on(const BubbleInput::Unconfirmed&) {
        m_.wordBusy_ = false;
        if (const std::string* text = finalText()) {
            m_.state_ =
                BubbleState::inserted(*text, UiStrings::text(UiString::clickToCopy), InsertFade::unconfirmed(nowMs_));
        }
    }

    void on(const BubbleInput::Uncertain& input) { m_.finalUncertain_ = input.ranges; }

    void on(const BubbleInput::WordNote& input) {
        m_.wordBusy_ = false;
        if (input.note) {
            m_.finalNote_ = UiStrings::templateText(*input.note);
        } else {
            m_.finalNote_.reset();
        }
    }

    void on(const BubbleInput::WordHold&) {
        if (m_.state_.is<BubbleState::Final>()) {
            m_.wordBusy_ = true;
        }
    }

    // ---- The user at the bubble -----------------------------------------------------------------------------

    void on(const BubbleInput::Button& input) {
        using bubble_model_detail::ButtonAction;
        const auto* shown = m_.state_.as<BubbleState::Problem>();
        if (shown == nullptr || !shown->problem.presentation().offers(input.button)) {
            return;
        }
        for (const bubble_model_detail::ButtonRow& row : bubble_model_detail::kButtonTable) {
            if (row.button != input.button || !row.card(shown->problem)) {
                continue;
            }
            switch (row.action) {
                case ButtonAction::retry:
                    emit(BubbleEffect::retry());
                    return;
                case ButtonAction::discardAndHide:
                    m_.state_ = BubbleState::hidden();
                    emit(BubbleEffect::discard());
                    return;
                case ButtonAction::discardAndStartNew:
                    m_.state_ = BubbleState::hidden();
                    emit(BubbleEffect::discardAndStartNew());
                    return;
                case ButtonAction::backToWaiting: {
                    const bool busy = shown->problem.as<BubbleProblem::WaitingConfirm>()->busy;
                    m_.state_ = BubbleState::problem(BubbleProblem::waiting(busy));
                    return;
                }
            }
        }
    }

    void on(const BubbleInput::BodyClicked&) {
        if (m_.wordBusy_) {
            return;
        }
        if (const std::string* text = m_.shownText()) {
            std::string copied = *text;
            m_.state_ = BubbleState::copied(copied, deadline());
            emit(BubbleEffect::copy(std::move(copied)));
            return;
        }
        const auto* shown = m_.state_.as<BubbleState::Problem>();
        if (shown == nullptr) {
            return;
        }
        const BubbleProblem& problem = shown->problem;
        if (problem.is<BubbleProblem::MicAccessOff>()) {
            emit(BubbleEffect::openMicrophoneSettings());
        } else if (problem.is<BubbleProblem::UpdateNeeded>() ||
                   problem == BubbleProblem::terminal(TerminalKind::clientOutdated)) {
            emit(BubbleEffect::openUpdateURL());
        }
    }

    void on(const BubbleInput::CloseClicked&) {
        if (!m_.showsClose()) {
            return;
        }
        const auto* shown = m_.state_.as<BubbleState::Problem>();
        const bool discards = m_.state_.is<BubbleState::NoText>() ||
                              (shown != nullptr && shown->problem.is<BubbleProblem::Terminal>());
        m_.state_ = BubbleState::hidden();
        if (discards) {
            emit(BubbleEffect::discard());
        }
    }

    void on(const BubbleInput::MouseEntered&) {
        if (const auto* shown = m_.state_.as<BubbleState::Inserted>()) {
            BubbleState::Inserted inserted = *shown;
            inserted.fade.mouseEntered();
            m_.state_ = std::move(inserted);
        }
    }

    void on(const BubbleInput::MouseExited&) {
        if (const auto* shown = m_.state_.as<BubbleState::Inserted>()) {
            BubbleState::Inserted inserted = *shown;
            inserted.fade.mouseExited(nowMs_);
            m_.state_ = std::move(inserted);
        }
    }

    void on(const BubbleInput::Tick&) {
        if (const auto* copied = m_.state_.as<BubbleState::Copied>()) {
            if (nowMs_ >= copied->untilMs) {
                m_.state_ = BubbleState::hidden();
            }
        } else if (const auto* inserted = m_.state_.as<BubbleState::Inserted>()) {
            if (inserted->fade.isOver(nowMs_)) {
                m_.state_ = BubbleState::hidden();
            }
        } else if (const auto* noText = m_.state_.as<BubbleState::NoText>()) {
            if (nowMs_ >= noText->untilMs) {
                m_.state_ = BubbleState::hidden();
                emit(BubbleEffect::discard());
            }
        }
    }

    // ---- Refresh: the shown state from the take's state -----------------------------------------------------

    void refresh() {
        using bubble_model_detail::secondsUntilRetry;
        const TakeState& take = m_.takeState_;
        if (m_.stopped_) {
            if (const auto* busy = take.as<TakeState::RetryingBusy>()) {
                m_.state_ =
                    BubbleState::problem(savedOr(BubbleProblem::retrying(false, secondsUntilRetry(busy->delayMs))));
                return;
            }
            if (const auto* unavailable = take.as<TakeState::RetryingUnavailable>()) {
                m_.state_ = BubbleState::problem(
                    savedOr(BubbleProblem::retrying(true, secondsUntilRetry(unavailable->delayMs))));
                return;
            }
            if (take.is<TakeState::RetryingOffline>()) {
                m_.state_ = BubbleState::problem(savedOr(BubbleProblem::waiting(false)));
                return;
            }
        }
        if (const auto* waiting = take.as<TakeState::Waiting>()) {
            const bool busy = waiting->reason.starts_with(bubble_model_detail::kServerBusyPrefix);
            m_.state_ = BubbleState::problem(savedOr(BubbleProblem::waiting(busy)));
            return;
        }
        if (take.is<TakeState::Failed>() || take.is<TakeState::Idle>() || take.is<TakeState::Done>()) {
            return;
        }
        m_.state_ = BubbleState::live(m_.committed_, m_.tentative_, liveStatus());
    }

    std::string liveStatus() const {
        const TakeState& take = m_.takeState_;
        if (m_.capReached_) {
            return UiStrings::text(UiString::tooLongCap);
        }
        if (take.isRetrying()) {
            const std::uint64_t attempt = std::max<std::uint64_t>(m_.reconnectAttempts_, 1);
            return UiStrings::format(UiString::statusReconnecting, bubble_model_detail::asPlaceholder(attempt));
        }
        if (const auto* queued = take.as<TakeState::Queued>()) {
            return UiStrings::format(UiString::statusQueuedPosition, queued->position);
        }
        if (take.is<TakeState::Stopping>() || take.is<TakeState::QueuedStopping>()) {
            return UiStrings::text(UiString::statusFinishing);
        }
        if (take.is<TakeState::Connecting>() || take.is<TakeState::Idle>()) {
            return connectingStatus();
        }
        return UiStrings::text(UiString::statusRecording);
    }

    // While the take connects the microphone may already record (it opens at the press): the user is told to
    // speak, or, on a reconnection before the stop, that it reconnects. A replay after the capture ended is
    // the stopped take on its way to its text.
    std::string connectingStatus() const {
        switch (m_.capture_) {
            case BubbleModel::Capture::running:
                if (m_.reconnectAttempts_ > 0 && !m_.stopped_) {
                    return UiStrings::format(UiString::statusReconnecting,
                                             bubble_model_detail::asPlaceholder(m_.reconnectAttempts_));
                }
                return UiStrings::text(UiString::statusRecording);
            case BubbleModel::Capture::ended:
                return UiStrings::text(UiString::statusFinishing);
            case BubbleModel::Capture::notStarted:
                break;
        }
        return UiStrings::text(UiString::statusStarting);
    }

    BubbleModel& m_;
    std::uint64_t nowMs_;
    std::vector<BubbleEffect> effects_;
};

std::vector<BubbleEffect> BubbleModel::handle(const BubbleInput& input, std::uint64_t nowMs) {
    return BubbleStep(*this, nowMs).run(input);
}

const std::string* BubbleModel::shownText() const {
    if (const auto* final = state_.as<BubbleState::Final>()) {
        return &final->text;
    }
    if (const auto* copied = state_.as<BubbleState::Copied>()) {
        return &copied->text;
    }
    if (const auto* inserted = state_.as<BubbleState::Inserted>()) {
        return &inserted->text;
    }
    return nullptr;
}

std::optional<BubblePresentation> BubbleModel::presentation() const {
    if (state_.is<BubbleState::Final>() && wordBusy_) {
        return BubblePresentation{std::nullopt, UiStrings::text(UiString::wordBusy), {}};
    }
    if (state_.is<BubbleState::NoText>()) {
        return BubblePresentation{std::nullopt, UiStrings::text(UiString::noText), {}};
    }
    if (const auto* shown = state_.as<BubbleState::Problem>()) {
        return shown->problem.presentation();
    }
    return std::nullopt;
}

std::vector<UncertainSegment> BubbleModel::finalSegments() const {
    if (const std::string* text = shownText()) {
        return UncertainText::segments(*text, finalUncertain_);
    }
    return {};
}

UncertainRangeList BubbleModel::highlightRanges() const {
    if (shownText() != nullptr) {
        return finalUncertain_;
    }
    return {};
}

double BubbleModel::opacity(std::uint64_t nowMs) const {
    if (const auto* inserted = state_.as<BubbleState::Inserted>()) {
        return inserted->fade.opacity(nowMs);
    }
    return 1.0;
}

bool BubbleModel::isCopyable() const { return !wordBusy_ && shownText() != nullptr; }

bool BubbleModel::showsClose() const {
    if (shownText() != nullptr || state_.is<BubbleState::NoText>()) {
        return true;
    }
    if (const auto* shown = state_.as<BubbleState::Problem>()) {
        const BubbleProblem& problem = shown->problem;
        return problem.is<BubbleProblem::Terminal>() || problem.is<BubbleProblem::MicAccessOff>() ||
               problem.is<BubbleProblem::UpdateNeeded>();
    }
    return false;
}

}  // namespace veska
