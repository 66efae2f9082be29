#include "VeskaApp/Coordinator/TakeCoordinator.h"

#include <algorithm>
#include <array>
#include <utility>

#include "VeskaCore/Model/ApiCompat.h"
#include "VeskaCore/Support/Saturating.h"
#include "VeskaCore/Support/Unicode.h"
#include "VeskaInput/Hotkey/KeyboardRelease.h"
#include "VeskaUiModel/Bubble/ApiGate.h"

namespace veska {

namespace take_coordinator_detail {

const std::string kArrow = "\xE2\x86\x92";

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace take_coordinator_detail

TakeCoordinator::TakeCoordinator(Url server, RetentionPolicy retention, SpeechGate speechGate)
    : speechGate_(speechGate), controllerServer_(std::move(server)), controllerRetention_(retention) {}

bool TakeCoordinator::isLive(const TakeState& state) {
    return state.is<TakeState::Connecting>() || state.is<TakeState::Recording>() || state.isQueued() ||
           state.isRetrying();
}

bool TakeCoordinator::capturing() const { return isLive(takeState_) || keepsCapturingWhileWaiting(); }

// The service's outage is no reason to stop listening: a take the user has not stopped goes on filling its
// buffer while it waits, so its Retry (or its own retry) sends everything said.
bool TakeCoordinator::keepsCapturingWhileWaiting() const {
    return takeState_.isWaiting() && captureOpen_ && captureRunning_ && !stopGiven_;
}

// A start is under way and the controller has not yet reported its take: the state still shows the last take's
// end (or nothing), but the microphone already runs for the new one.
bool TakeCoordinator::startUnreported() const {
    return startsPending_ > 0 && captureOpen_ &&
           (takeState_.is<TakeState::Idle>() || takeState_.is<TakeState::Done>() || takeState_.is<TakeState::Failed>());
}

bool TakeCoordinator::needsTick(bool live, const CoordinatorFacts::Bubble& bubble) {
    return nextTickNs(live, std::nullopt, bubble, 0).has_value();
}

std::optional<std::uint64_t> TakeCoordinator::nextTickNs(bool live, std::optional<std::uint64_t> liveSinceNs,
                                                         const CoordinatorFacts::Bubble& bubble, std::uint64_t nowNs) {
    std::optional<std::uint64_t> due;
    const auto noLaterThan = [&due](std::uint64_t atNs) { due = due ? std::min(*due, atNs) : atNs; };
    if (bubble.hidesByItself) {
        noLaterThan(saturating::add(nowNs, fadeTickNs));
    }
    // Once the cap is reached its text stands in for the elapsed time, which then no longer moves.
    const bool timerRuns = live && !bubble.capReached;
    if (timerRuns || bubble.countsDownToRetry) {
        // The shown seconds are cut from the time since the capture's start, so they turn together on its whole
        // seconds: a tick between them would draw the same text again.
        const std::uint64_t sinceNs = live && liveSinceNs && *liveSinceNs <= nowNs ? *liveSinceNs : nowNs;
        const std::uint64_t secondsShown = (nowNs - sinceNs) / secondTickNs;
        noLaterThan(saturating::add(sinceNs, saturating::multiply(secondsShown + 1, secondTickNs)));
    }
    return due;
}

std::uint64_t TakeCoordinator::millisecondsBetween(std::uint64_t startNs, std::uint64_t nowNs) {
    return nowNs > startNs ? (nowNs - startNs) / 1'000'000 : 0;
}

std::vector<CoordinatorEffect> TakeCoordinator::handle(const CoordinatorInput& input, const CoordinatorFacts& facts,
                                                       std::uint64_t nowNs) {
    Effects out;
    std::visit(
        take_coordinator_detail::Overloaded{
            [&](const Input::Begin&) {
                tickAllowed_ = true;
                refresh(facts, nowNs, out);
            },
            [&](const Input::Gesture& gesture) { this->gesture(gesture.action, facts, nowNs, out); },
            [&](const Input::Command& command) { this->command(command.command, facts, nowNs, out); },
            [&](const Input::TakeChanged& changed) { takeChanged(changed, facts, nowNs, out); },
            [&](const Input::StartReturned& returned) { startReturned(returned.take, nowNs, out); },
            [&](const Input::CaptureFirstChunk&) { out.emplace_back(Effect::NotifyCaptureStarted{}); },
            [&](const Input::CaptureSourceEnded& ended) {
                if (!captureOpen_ || ended.take != captureTake_ || !captureRunning_) {
                    return;
                }
                captureRunning_ = false;
                captureLost(nowNs, out);
            },
            [&](const Input::CaptureStartFailed& failed) {
                // As a microphone that went away at once: the take is told, and a live one ends with what it has.
                if (!captureOpen_ || failed.take != captureTake_) {
                    return;
                }
                captureOpen_ = false;
                captureRunning_ = false;
                captureLost(nowNs, out);
            },
            [&](const Input::CaptureDrained& drained) {
                if (captureOpen_ && drained.take == captureTake_) {
                    captureOpen_ = false;
                    captureRunning_ = false;
                }
                // The stop follows what the microphone still held, whatever ended the drain.
                out.emplace_back(Effect::StopTake{});
            },
            [&](const Input::BubbleEffects& effects) { bubbleEffects(effects.effects, facts, out); },
            [&](const Input::HubAnswer& answer) {
                if (FinalPlanner::hubAnswerMarksInserted(answer.effect, bubbleTakeId_)) {
                    out.push_back(Effect::bubble(BubbleInput::inserted(lastFinalLatency_)));
                }
            },
            [&](const Input::HubOffered& offered) {
                if (!pendingFinal_ || pendingFinal_->waits != PendingFinal::Waits::hub ||
                    pendingFinal_->takeId != offered.takeId) {
                    return;
                }
                const PendingFinal final = *pendingFinal_;
                if (offered.accepted) {
                    pendingFinal_.reset();
                    out.emplace_back(Effect::AddEntry{unicode::trimmedWhitespaceAndNewlines(final.text), startAppName_,
                                                      final.latencyMs, final.uncertain, Effect::AddEntry::When::now});
                    out.push_back(Effect::log("final " + take_coordinator_detail::kArrow + " hub (" + final.takeId +
                                              ", " + std::to_string(unicode::graphemeCount(final.text)) + ")"));
                } else {
                    fallback(facts, nowNs, out);
                    pendingFinal_.reset();
                }
                endOfChange(final.change, out);
            },
            [&](const Input::StartKeysReleased& released) {
                if (released.take == takeSerial_ && !startFocusTaken_) {
                    readStartFocus(out);
                }
            },
            [&](const Input::FieldKeysReleased& released) {
                if (!heldInsertion_ || heldInsertion_->takeId != released.takeId) {
                    return;
                }
                HeldInsertion held = std::move(*heldInsertion_);
                heldInsertion_.reset();
                // The keys held the final from the moment they were found down, the log's save meanwhile
                // included.
                const KeyboardRelease::Outcome waited{millisecondsBetween(held.foundDownNs, nowNs), released.released};
                if (const auto line = KeyboardRelease::logLine(waited)) {
                    out.push_back(Effect::log(*line));
                }
                insertions_.push_back(Insertion{held.takeId, held.text});
                out.emplace_back(Effect::InsertIntoField{held.takeId, std::move(held.text), std::move(held.uncertain),
                                                         origin_, startPid_});
            },
            [&](const Input::StartFocusRead& read) { startFocusRead(read, facts, nowNs, out); },
            [&](const Input::InsertionFinished& finished) { insertionFinished(finished, out); },
            [&](const Input::Tick&) {
                // The owner's RunTick was used up: the refresh asks for the next one.
                tickDueNs_.reset();
                if (facts.bubble.hidesByItself) {
                    out.push_back(Effect::bubble(BubbleInput::tick()));
                }
                out.emplace_back(Effect::Refresh{});
            },
            [&](const Input::Refresh&) { refresh(facts, nowNs, out); },
            [&](const Input::DeleteAllRecordings&) {
                // The live controller takes the retention now; a later start keeps it instead of making a new one.
                controllerRetention_ = facts.retention;
                out.emplace_back(Effect::PurgeRecordings{controllerRetention_});
            },
            [&](const Input::Shutdown&) {
                writeHeldEntry(out);
                captureOpen_ = false;
                captureRunning_ = false;
                out.emplace_back(Effect::CaptureStop{});
                tickAllowed_ = false;
                if (tickDueNs_) {
                    tickDueNs_.reset();
                    out.emplace_back(Effect::StopTick{});
                }
                out.emplace_back(Effect::ShutdownControllers{});
            },
        },
        input.value());
    return out;
}

void TakeCoordinator::gesture(HotkeyAction action, const CoordinatorFacts& facts, std::uint64_t nowNs, Effects& out) {
    switch (action) {
        case HotkeyAction::startPushToTalk:
        case HotkeyAction::startHandsFree:
            if (startsPending_ > 0) {
                return;
            }
            if (keepsCapturingWhileWaiting()) {
                // The hands-free tap that ends a take which went on recording through the outage.
                stop(nowNs, out);
            } else if (takeState_.isWaiting()) {
                out.push_back(Effect::bubble(BubbleInput::micTappedWhileWaiting()));
                out.emplace_back(Effect::Refresh{});
            } else if (takeState_.is<TakeState::Idle>() || takeState_.is<TakeState::Done>()) {
                start(TakeOrigin::shortcut, facts, out);
            }
            return;
        case HotkeyAction::stopPushToTalk:
        case HotkeyAction::stopHandsFree:
            // A take that turned to waiting while the keys were down keeps this stop: replayed after Retry, it
            // ends at once instead of recording with no microphone.
            if (isLive(takeState_) || takeState_.isWaiting() || startUnreported()) {
                stop(nowNs, out);
            }
            return;
        case HotkeyAction::cancel:
            if (isLive(takeState_) || keepsCapturingWhileWaiting() || startUnreported()) {
                cancel(out);
            }
            return;
        case HotkeyAction::pasteLast:
            return;
    }
}

void TakeCoordinator::command(const AppCommand& command, const CoordinatorFacts& facts, std::uint64_t nowNs,
                              Effects& out) {
    if (const auto* start = command.as<AppCommand::StartTake>()) {
        this->start(start->origin, facts, out);
    } else if (command.is<AppCommand::StopTake>()) {
        stop(nowNs, out);
    } else if (command.is<AppCommand::CancelTake>()) {
        cancel(out);
    } else if (keepsCapturingWhileWaiting()) {
        stop(nowNs, out);
    } else {
        out.push_back(Effect::bubble(BubbleInput::micTappedWhileWaiting()));
        out.emplace_back(Effect::Refresh{});
    }
}

void TakeCoordinator::start(TakeOrigin origin, const CoordinatorFacts& facts, Effects& out) {
    if (!ApiGate::allowsTake(facts.apiOutdated)) {
        if (const auto event = ApiGate::bubbleEvent(facts.apiOutdated)) {
            out.push_back(Effect::bubble(*event));
        }
        out.emplace_back(Effect::Refresh{});
        return;
    }
    out.emplace_back(Effect::CheckApi{});
    // Microphone access needs no grant on this desktop.
    if (facts.server != controllerServer_ || facts.retention != controllerRetention_) {
        controllerServer_ = facts.server;
        controllerRetention_ = facts.retention;
        out.emplace_back(Effect::ReplaceController{controllerServer_, controllerRetention_});
    }
    ++startsPending_;
    origin_ = origin;
    ++takeSerial_;
    startFocusTaken_ = false;
    startPid_.reset();
    startAppName_.reset();
    pendingFinal_.reset();
    heldInsertion_.reset();
    if (facts.shortcutKeysDown) {
        out.emplace_back(Effect::WaitForStartKeys{takeSerial_, startFocusPollMs});
    } else {
        readStartFocus(out);
    }
    bubbleTakeId_.reset();
    language_.reset();
    captureStartedAtNs_.reset();
    stoppedAtNs_.reset();
    stopGiven_ = false;
    captureDurationMs_ = 0;
    out.emplace_back(Effect::ParaTakeStarted{});
    // Capture starts with the take, before the first connection is made, so nothing said while it is made is
    // lost: the capture holds the chunks until the take turns out live. The stream is opened before the bubble
    // lays itself out, so the microphone runs as early as it can.
    captureOpen_ = true;
    captureRunning_ = true;
    captureTake_ = takeSerial_;
    outcomeSeen_ = false;
    releaseAtOutcome_ = false;
    out.emplace_back(Effect::CaptureStart{takeSerial_});
    out.push_back(Effect::bubble(BubbleInput::takeStarted(BubbleInput::Capture::running)));
    out.emplace_back(Effect::StartTake{takeSerial_, facts.startLangs});
}

void TakeCoordinator::startReturned(std::uint64_t take, std::uint64_t nowNs, Effects& out) {
    if (startsPending_ > 0) {
        --startsPending_;
    }
    if (isLive(takeState_) && !captureStartedAtNs_) {
        captureStartedAtNs_ = nowNs;
    }
    out.emplace_back(Effect::Refresh{});
    if (!captureOpen_ || captureTake_ != take) {
        return;
    }
    // The changes the controller published before its start returned may still be on their way: the capture
    // waits for the attempt's outcome (connected, queued, retrying, parked or failed) as the controller saw it.
    if (!outcomeSeen_) {
        releaseAtOutcome_ = true;
        return;
    }
    releaseAfterOutcome(out);
}

void TakeCoordinator::releaseAfterOutcome(Effects& out) {
    releaseAtOutcome_ = false;
    if (isLive(takeState_) || keepsCapturingWhileWaiting()) {
        out.emplace_back(Effect::CaptureRelease{captureTake_});
    } else {
        endCapture(out);
    }
}

void TakeCoordinator::stop(std::uint64_t nowNs, Effects& out) {
    // The take ends where the user stopped it, but what the microphone captured up to then still goes to the
    // controller before the stop does (the stop follows CaptureDrained); a cancel or discard drops it instead.
    if (captureRunning_) {
        out.push_back(Effect::bubble(BubbleInput::captureEnded()));
    }
    stopGiven_ = true;
    markStopped(nowNs);
    out.emplace_back(Effect::CaptureStopAfterDrain{captureTake_});
}

void TakeCoordinator::cancel(Effects& out) {
    if (startUnreported()) {
        out.push_back(Effect::log("take: cancelled (" + TakeState::connecting().description() + ")"));
    } else if (!takeState_.is<TakeState::Idle>()) {
        out.push_back(Effect::log("take: cancelled (" + takeState_.description() + ")"));
    }
    endCapture(out);
    out.emplace_back(Effect::CancelTake{});
}

void TakeCoordinator::captureLost(std::uint64_t nowNs, Effects& out) {
    out.push_back(Effect::bubble(BubbleInput::captureEnded()));
    if (isLive(takeState_)) {
        stopGiven_ = true;
        markStopped(nowNs);
        out.emplace_back(Effect::StopTake{});
    }
}

void TakeCoordinator::endCapture(Effects& out) {
    const bool wasRunning = captureRunning_;
    captureOpen_ = false;
    captureRunning_ = false;
    out.emplace_back(Effect::CaptureStop{});
    if (wasRunning) {
        out.push_back(Effect::bubble(BubbleInput::captureEnded()));
    }
}

// A take that turns live with no microphone feeding it (a replay after Retry, a waiting take's own retry) would
// record nothing for ever: it is stopped at once, so what it holds is sent.
void TakeCoordinator::stopIfLiveWithoutCapture(std::uint64_t nowNs, Effects& out) {
    if (!isLive(takeState_) || captureRunning_ || stopGiven_) {
        return;
    }
    stopGiven_ = true;
    markStopped(nowNs);
    out.emplace_back(Effect::StopTake{});
}

void TakeCoordinator::markStopped(std::uint64_t nowNs) {
    if (!stoppedAtNs_) {
        stoppedAtNs_ = nowNs;
    }
    if (captureStartedAtNs_) {
        captureDurationMs_ = millisecondsBetween(*captureStartedAtNs_, nowNs);
    }
}

void TakeCoordinator::takeChanged(const CoordinatorInput::TakeChanged& input, const CoordinatorFacts& facts,
                                  std::uint64_t nowNs, Effects& out) {
    const TakeStateChange& change = input.change;
    logTakeChange(input, out);
    if (const auto* moved = change.as<TakeStateChange::StateChanged>()) {
        takeState_ = moved->to;
        if (isLive(moved->to)) {
            if (!captureStartedAtNs_) {
                captureStartedAtNs_ = nowNs;
            }
        } else if (captureStartedAtNs_ && !stoppedAtNs_ && !keepsCapturingWhileWaiting()) {
            markStopped(nowNs);
        }
        out.push_back(Effect::bubble(BubbleInput::take(change)));
        if (!isLive(moved->to) && !keepsCapturingWhileWaiting()) {
            endCapture(out);
        }
        if (!moved->to.is<TakeState::Connecting>() && !moved->to.is<TakeState::Idle>()) {
            outcomeSeen_ = true;
            if (releaseAtOutcome_ && captureOpen_) {
                releaseAfterOutcome(out);
            }
        }
        stopIfLiveWithoutCapture(nowNs, out);
    } else if (const auto* text = change.as<TakeStateChange::TextUpdated>()) {
        if (text->output.lang) {
            language_ = text->output.lang;
        }
        out.push_back(Effect::bubble(BubbleInput::take(change)));
    } else if (change.is<TakeStateChange::QueueProgress>()) {
        out.push_back(Effect::bubble(BubbleInput::take(change)));
    } else if (const auto* lang = change.as<TakeStateChange::LanguageIdentified>()) {
        language_ = lang->language;
        out.push_back(Effect::bubble(BubbleInput::take(change)));
    } else if (change.is<TakeStateChange::Completed>()) {
        completed(input, facts, nowNs, out);
        return;
    } else if (const auto* ended = change.as<TakeStateChange::ParaEnded>()) {
        if (const auto* missed = ended->result.as<ParaResult::Missed>()) {
            out.push_back(Effect::log("para " + take_coordinator_detail::kArrow + " none (" +
                                      std::string(rawValue(missed->reason)) + ")"));
        } else if (const auto* paragraphs = ended->result.as<ParaResult::Paragraphs>()) {
            out.push_back(Effect::log("para " + take_coordinator_detail::kArrow + " paragraphs (u16=" +
                                      std::to_string(unicode::utf16Length(paragraphs->text)) + ")"));
        }
        out.emplace_back(Effect::ParaEnded{ended->result});
        out.push_back(Effect::bubble(BubbleInput::take(change)));
    } else if (const auto* failed = change.as<TakeStateChange::Failed>()) {
        if (failed->code && *failed->code == ApiCompat::clientOutdatedError) {
            out.emplace_back(
                Effect::SetApiOutdated{failed->apiInfo ? *failed->apiInfo : ApiCompat::defaultOutdatedInfo()});
        }
        out.push_back(Effect::bubble(BubbleInput::takeFailed(
            failed->errorDescription, failed->retry == TakeStateChange::Retry::allowed, failed->code)));
    } else if (change.is<TakeStateChange::CapReached>()) {
        if (!facts.bubble.capReached) {
            out.push_back(Effect::bubble(BubbleInput::capReached()));
        }
    } else if (change.is<TakeStateChange::RecordingStored>()) {
        out.push_back(Effect::bubble(BubbleInput::take(change)));
    }
    endOfChange(change, out);
}

void TakeCoordinator::completed(const CoordinatorInput::TakeChanged& input, const CoordinatorFacts& facts,
                                std::uint64_t nowNs, Effects& out) {
    const auto& completed = *input.change.as<TakeStateChange::Completed>();
    const std::string& final = completed.finalText;
    // Text the service made up from room noise is not inserted: the take's final is dropped, its bubble told
    // there was none.
    if (speechGate_ == SpeechGate::applied && !input.speech.heard &&
        !unicode::trimmedWhitespaceAndNewlines(final).empty()) {
        out.push_back(Effect::log("final " + take_coordinator_detail::kArrow + " dropped, no speech (" +
                                  input.speech.summary + ", u16=" + std::to_string(unicode::utf16Length(final)) + ")"));
        out.push_back(Effect::bubble(BubbleInput::take(TakeStateChange::completed(""))));
        return;
    }
    out.push_back(Effect::log("speech: " + input.speech.summary));
    const bool awaited = completed.paragraphs == TakeStateChange::Paragraphs::awaited;
    // Before the route: the insertion's paragraph pick asks the picker whether paragraphs are awaited.
    out.emplace_back(Effect::ParaFinal{awaited});
    // The bubble shows the final after the route's own effects: drawing it costs the GUI thread a while, and an
    // insertion started first runs meanwhile on its own thread (its outcome, which moves the bubble on, comes
    // back as a later input, so the bubble still shows the final first).
    const std::array<Effect, 2> shown{Effect::bubble(BubbleInput::uncertain(completed.uncertainSpans)),
                                      Effect::bubble(BubbleInput::take(input.change))};
    const auto show = [&out, &shown] { out.insert(out.end(), shown.begin(), shown.end()); };
    const std::optional<FinalPlanner::Plan> plan = FinalPlanner::plan(
        final, FinalPlanner::Facts{facts.hubPresent, facts.insertIntoFocusedField, facts.accessibilityTrusted});
    if (!plan) {
        show();
        endOfChange(input.change, out);
        return;
    }
    std::optional<std::uint64_t> latency;
    if (stoppedAtNs_) {
        latency = millisecondsBetween(*stoppedAtNs_, nowNs);
    }
    lastFinalLatency_ = latency;
    bubbleTakeId_ = input.freshTakeId;
    pendingFinal_ = PendingFinal{input.change,      final,   completed.uncertainSpans,  *plan,
                                 input.freshTakeId, latency, PendingFinal::Waits::focus};
    // A final that comes back while the start press is still down (a short take) takes the start focus now:
    // the log entry does not wait for the keys.
    if (!startFocusTaken_) {
        readStartFocus(out);
        show();
        return;
    }
    const bool routed = route(facts, nowNs, out);
    show();
    if (routed) {
        const PendingFinal done = std::move(*pendingFinal_);
        pendingFinal_.reset();
        endOfChange(done.change, out);
    }
}

bool TakeCoordinator::route(const CoordinatorFacts& facts, std::uint64_t nowNs, Effects& out) {
    PendingFinal& final = *pendingFinal_;
    if (final.plan.tryHub) {
        final.waits = PendingFinal::Waits::hub;
        out.emplace_back(Effect::OfferToHub{final.takeId, final.text, final.uncertain});
        return false;
    }
    fallback(facts, nowNs, out);
    return true;
}

void TakeCoordinator::fallback(const CoordinatorFacts& facts, std::uint64_t nowNs, Effects& out) {
    const PendingFinal& final = *pendingFinal_;
    Effect::AddEntry entry{unicode::trimmedWhitespaceAndNewlines(final.text), startAppName_, final.latencyMs,
                           final.uncertain, Effect::AddEntry::When::now};
    if (final.plan.fallback != FinalPlanner::Fallback::field) {
        out.emplace_back(std::move(entry));
        if (auto line = FinalPlanner::bubbleLine(final.plan.fallback)) {
            out.push_back(Effect::log(*line));
        }
        return;
    }
    writeHeldEntry(out);
    if (facts.shortcutKeysDown) {
        // A final that comes back while the shortcut is down would find the field unfocused under the
        // combination's grab: the focus probe and the insertion wait for the release, the paragraph budget runs
        // meanwhile. Neither the log entry nor the views wait for the keys.
        out.emplace_back(std::move(entry));
        heldInsertion_ = HeldInsertion{final.takeId, final.text, final.uncertain, nowNs};
        out.emplace_back(Effect::WaitForFieldKeys{final.takeId});
        return;
    }
    // The log is saved to disk (with its syncs) once the text is in the field: saved first, it held the
    // insertion back by as long as the disk took (a paste's clipboard step runs on the thread that saves). The
    // views are not held: the insertion runs on the accessibility thread, so their drawing delays none of its
    // calls. Even the entry's addition comes after the insertion's start: the history's views redraw with it.
    insertions_.push_back(Insertion{final.takeId, final.text});
    out.emplace_back(Effect::InsertIntoField{final.takeId, final.text, final.uncertain, origin_, startPid_});
    entry.when = Effect::AddEntry::When::held;
    out.emplace_back(std::move(entry));
    entryHeld_ = true;
}

void TakeCoordinator::endOfChange(const TakeStateChange& change, Effects& out) {
    out.emplace_back(Effect::NotifyTakeChange{change});
    out.emplace_back(Effect::Refresh{});
}

void TakeCoordinator::readStartFocus(Effects& out) {
    startFocusTaken_ = true;
    out.emplace_back(Effect::ReadStartFocus{takeSerial_});
}

void TakeCoordinator::startFocusRead(const CoordinatorInput::StartFocusRead& input, const CoordinatorFacts& facts,
                                     std::uint64_t nowNs, Effects& out) {
    if (input.take != takeSerial_) {
        return;
    }
    startPid_ = input.pid;
    startAppName_ = input.appName && !input.appName->empty() ? input.appName : std::nullopt;
    if (facts.insertIntoFocusedField && facts.accessibilityTrusted) {
        out.emplace_back(Effect::PrimeChromium{});
    }
    if (pendingFinal_ && pendingFinal_->waits == PendingFinal::Waits::focus) {
        if (route(facts, nowNs, out)) {
            const PendingFinal done = std::move(*pendingFinal_);
            pendingFinal_.reset();
            endOfChange(done.change, out);
        }
    }
}

void TakeCoordinator::insertionFinished(const CoordinatorInput::InsertionFinished& input, Effects& out) {
    const auto begun = std::find_if(insertions_.begin(), insertions_.end(),
                                    [&input](const Insertion& insertion) { return insertion.takeId == input.takeId; });
    std::optional<std::string> text;
    if (begun != insertions_.end()) {
        text = std::move(begun->text);
        insertions_.erase(begun);
    }
    const std::optional<BubbleInput> verdict = FinalPlanner::afterInsertion(
        input.outcome, input.blind, input.lastSetUnconfirmed, input.takeId, bubbleTakeId_, lastFinalLatency_);
    if (verdict) {
        out.push_back(Effect::bubble(*verdict));
    }
    // A final that did not get in while the bubble went on to a newer take has nowhere else to be seen: it goes
    // on the clipboard, so the user can still paste it.
    const bool inserted = input.outcome && input.outcome->inserted();
    if (!inserted && text && !showsTake(input.takeId)) {
        out.emplace_back(Effect::CopyText{*text});
        out.push_back(Effect::log("final " + take_coordinator_detail::kArrow + " clipboard (" + input.takeId +
                                  ", bubble moved on)"));
    }
    writeHeldEntry(out);
    if (verdict) {
        out.emplace_back(Effect::Refresh{});
    }
}

void TakeCoordinator::writeHeldEntry(Effects& out) {
    if (entryHeld_) {
        entryHeld_ = false;
        out.emplace_back(Effect::WriteHeldEntry{});
    }
}

void TakeCoordinator::logTakeChange(const CoordinatorInput::TakeChanged& input, Effects& out) {
    // Descriptions hold the service's codes and the product's own texts, never the transcript.
    if (const auto* moved = input.change.as<TakeStateChange::StateChanged>()) {
        if (moved->from == moved->to) {
            return;
        }
        if (moved->to.isRetrying()) {
            out.push_back(Effect::log("take: retrying (" + moved->to.description() + ")"));
        } else if (moved->to.is<TakeState::Waiting>()) {
            out.push_back(Effect::log("take: parked (" + moved->to.description() + ")"));
        }
    } else if (const auto* failed = input.change.as<TakeStateChange::Failed>()) {
        if (input.failureAlreadyLogged) {
            return;
        }
        out.push_back(
            Effect::log("take: failed (code=" + (failed->code ? *failed->code : std::string("none")) +
                        (failed->retry == TakeStateChange::Retry::allowed ? ", retry allowed" : ", retry refused") +
                        "): " + failed->errorDescription));
    }
}

void TakeCoordinator::bubbleEffects(const std::vector<BubbleEffect>& effects, const CoordinatorFacts& facts,
                                    Effects& out) {
    for (const BubbleEffect& effect : effects) {
        if (const auto* copy = effect.as<BubbleEffect::Copy>()) {
            out.emplace_back(Effect::CopyText{copy->text});
        } else if (effect.is<BubbleEffect::Retry>()) {
            out.push_back(Effect::log("take: retry asked"));
            out.emplace_back(Effect::RetryTake{});
        } else if (effect.is<BubbleEffect::Discard>()) {
            out.push_back(Effect::log("take: discarded"));
            out.emplace_back(Effect::DiscardTake{});
        } else if (effect.is<BubbleEffect::DiscardAndStartNew>()) {
            out.push_back(Effect::log("take: discarded for a new take"));
            out.emplace_back(Effect::DiscardTake{TakeOrigin::icon});
        } else if (effect.is<BubbleEffect::OpenMicrophoneSettings>()) {
            // The desktop has no microphone privacy setting to open.
        } else if (effect.is<BubbleEffect::OpenUpdateURL>()) {
            std::string url = ApiCompat::defaultUpdateURL();
            if (facts.apiOutdated && facts.apiOutdated->updateURL()) {
                url = *facts.apiOutdated->updateURL();
            }
            if (Url::parse(url)) {
                out.emplace_back(Effect::OpenUrl{url});
            }
        }
    }
}

BubbleHeader::Facts TakeCoordinator::headerFacts(const CoordinatorFacts::Bubble& bubble, std::uint64_t nowNs) const {
    BubbleHeader::Facts header;
    if (isLive(takeState_) && captureStartedAtNs_) {
        header.liveElapsedMs = millisecondsBetween(*captureStartedAtNs_, nowNs);
    }
    header.captureDurationMs = captureDurationMs_;
    header.capReached = bubble.capReached;
    header.showsFinal = bubble.showsFinal;
    header.finalLatencyMs = lastFinalLatency_;
    header.language = language_;
    return header;
}

void TakeCoordinator::refresh(const CoordinatorFacts& facts, std::uint64_t nowNs, Effects& out) {
    const BubbleHeader::Texts texts = BubbleHeader::texts(headerFacts(facts.bubble, nowNs));
    out.emplace_back(Effect::SetHeader{texts.left, texts.right});
    out.emplace_back(Effect::SetStatus{isLive(takeState_)});
    out.emplace_back(Effect::NotifyChanged{});
    const std::optional<std::uint64_t> due =
        tickAllowed_ ? nextTickNs(isLive(takeState_), captureStartedAtNs_, facts.bubble, nowNs) : std::nullopt;
    if (!due) {
        if (tickDueNs_) {
            tickDueNs_.reset();
            out.emplace_back(Effect::StopTick{});
        }
        return;
    }
    // A tick already asked for, due no later, stays: each refresh (a text update, a hover) asking for the fade's
    // step anew would put it off for as long as they came.
    if (tickDueNs_ && *tickDueNs_ > nowNs && *tickDueNs_ <= *due) {
        return;
    }
    tickDueNs_ = due;
    out.emplace_back(Effect::RunTick{*due});
}

}  // namespace veska
