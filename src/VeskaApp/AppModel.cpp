#include "AppModel.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include <asio/awaitable.hpp>

#include "FinalRouter.h"
#include "HubService.h"
#include "RecordingPurge.h"
#include "VeskaCore/Model/ApiCompat.h"
#include "VeskaCore/Model/ParaResult.h"
#include "VeskaCore/Support/Unicode.h"
#include "VeskaCore/Support/Uuid.h"
#include "VeskaInput/FinalInsert/P2FinalInsert.h"
#include "VeskaInput/Hotkey/KeyboardRelease.h"
#include "VeskaUiModel/Bubble/ApiGate.h"
#include "VeskaUiModel/Dictation/DictationEntry.h"
#include "VeskaUiModel/ServerChoice/ServerChoice.h"
#include "VeskaUiModel/Text/UiString.h"

namespace veska {

namespace appmodel_detail {

RetentionPolicy retentionFor(const AppSettings& settings) {
    return settings.storage == StorageOption::keepTextAndAudio ? RetentionPolicy::untilDeleted
                                                               : RetentionPolicy::untilText;
}

}  // namespace appmodel_detail

bool AppModel::isLive(const TakeState& state) {
    return state.is<TakeState::Connecting>() || state.is<TakeState::Recording>() || state.isQueued() ||
           state.isRetrying();
}

AppModel::AppModel(AppStore& store, std::optional<Url> serverOverride, AudioFactory audioFactory, bool usesTestAudio,
                   Services services, ControllerFactory controllerFactory)
    : store_(store),
      serverOverride_(std::move(serverOverride)),
      audioFactory_(std::move(audioFactory)),
      usesTestAudio_(usesTestAudio),
      services_(std::move(services)),
      controllerFactory_(std::move(controllerFactory)),
      bubble_(std::make_unique<BubbleStore>()),
      controllerServer_(ServerChoice::base(serverOverride_, store_.settings().serverURL)),
      capture_(services_.executor, services_.capture ? services_.capture : services_.executor),
      para_(services_.clock) {
    controllerRetention_ = appmodel_detail::retentionFor(store_.settings());
    makeController();
    std::weak_ptr<Alive> alive = alive_;
    bubble_->onEffects = [this, alive](const std::vector<BubbleEffect>& effects) {
        if (alive.lock()) {
            perform(effects);
        }
    };
    capture_.onFirstChunk = [this] {
        if (onCaptureStarted) {
            onCaptureStarted();
        }
    };
    capture_.onSourceEnded = [this](VeskaTakeController& controller) { return sourceEnded(&controller); };
    tickTimer_.setInterval(100);
    QObject::connect(&tickTimer_, &QTimer::timeout, [this] { tick(); });
    // A bubble that changes without a take change (the hub's answer, a click on the bubble) may start or end the
    // tick, and the surfaces follow it: the always-running tick used to carry that within 0.1 s. Queued, so it
    // never runs inside the store's send(); the timer as context drops it once the model is gone.
    QObject::connect(
        bubble_.get(), &BubbleStore::stateChanged, &tickTimer_, [this] { changed(); }, Qt::QueuedConnection);
}

AppModel::~AppModel() {
    tickTimer_.stop();
    capture_.stop();
    if (eventsTask_) {
        eventsTask_->cancel();
    }
}

void AppModel::spawn(Awaitable<void> body) { Task::spawn(services_.executor, std::move(body)); }

void AppModel::makeController() {
    if (controller_) {
        retired_.push_back(std::move(controller_));
    }
    controller_ = controllerFactory_(controllerServer_, controllerRetention_);
    ++controllerSerial_;
}

Awaitable<void> AppModel::begin() {
    co_await subscribe();
    tickAllowed_ = true;
    updateTick();
}

Awaitable<void> AppModel::subscribe() {
    if (eventsTask_) {
        eventsTask_->cancel();
        eventsTask_.reset();
    }
    auto events = std::make_shared<AsyncStream<TakeStateChange>>(co_await controller_->events());
    eventsTask_ = Task::spawn(services_.executor, drainEvents(std::move(events), alive_, controllerSerial_));
}

Awaitable<void> AppModel::drainEvents(std::shared_ptr<AsyncStream<TakeStateChange>> events, std::weak_ptr<Alive> alive,
                                      std::uint64_t controllerSerial) {
    for (;;) {
        std::optional<TakeStateChange> change = co_await events->next();
        if (!change) {
            co_return;
        }
        // A replaced controller's change (its old take's late close, say) must not touch the new take.
        if (!alive.lock() || controllerSerial != controllerSerial_) {
            continue;
        }
        apply(*change);
        // Changes that came together (the final's last text and its completion) are applied together: a turn of
        // the event loop between them lets the bubble lay out and draw once more before the final is routed.
        while (alive.lock() && controllerSerial == controllerSerial_) {
            std::optional<TakeStateChange> more = events->tryNext();
            if (!more) {
                break;
            }
            apply(*more);
        }
    }
}

Awaitable<void> AppModel::refreshControllerIfNeeded() {
    const Url server = ServerChoice::base(serverOverride_, store_.settings().serverURL);
    const RetentionPolicy retention = appmodel_detail::retentionFor(store_.settings());
    if (server == controllerServer_ && retention == controllerRetention_) {
        co_return;
    }
    controllerServer_ = server;
    controllerRetention_ = retention;
    makeController();
    co_await subscribe();
}

Awaitable<std::size_t> AppModel::deleteAllRecordings(std::shared_ptr<RecordingStore> store) {
    // The live controller takes the retention now; a later start keeps it instead of making a new one.
    controllerRetention_ = appmodel_detail::retentionFor(store_.settings());
    const std::size_t deleted = co_await RecordingPurge::run(controller_.get(), controllerRetention_, std::move(store));
    co_return deleted;
}

TextInserter& AppModel::inserter() {
    if (!inserter_) {
        // A restore runs a second after its paste, or at quit: the model may be gone by then.
        std::weak_ptr<Alive> alive = alive_;
        auto onRestore = [this, alive](const ClipboardRestoreOutcome& outcome) {
            if (!alive.lock()) {
                return;
            }
            if (outcome.kind == ClipboardRestoreOutcome::Kind::restored) {
                log("clipboard \xE2\x86\x92 restored (formatsNotRestored=" +
                    std::to_string(outcome.formatsNotRestored) + ")");
            } else if (outcome.kind == ClipboardRestoreOutcome::Kind::changedByOthers) {
                log("clipboard \xE2\x86\x92 left alone (changed by another application)");
            }
        };
        inserter_ = std::make_unique<TextInserter>(TextInserter::Dependencies{
            services_.accessibility, services_.keystroke, services_.frontmost, services_.clock, services_.executor,
            services_.clipboard(), services_.pasteFetched, std::move(onRestore)});
    }
    return *inserter_;
}

ChromeAccessibility& AppModel::chromeAX() {
    if (!chromeAX_) {
        chromeAX_ = std::make_unique<ChromeAccessibility>(ChromeAccessibility::Dependencies{
            services_.accessibility, services_.frontmost, services_.clock, static_cast<std::int32_t>(getpid()), {}});
        std::weak_ptr<Alive> alive = alive_;
        chromeAX_->onAttempt = [this, alive](const ChromeAXOnce::Result& result) {
            if (!alive.lock()) {
                return;
            }
            log("chrome-ax (pid=" + std::to_string(result.pid) + " manualError=" + std::to_string(result.manualError) +
                " enhancedError=" + (result.enhancedError ? std::to_string(*result.enhancedError) : "-") + " settled=" +
                (result.settled ? "true" : "false") + " primed=" + (result.primed ? "true" : "false") + ")");
        };
        chromeAX_->onPrime = [this, alive](std::int32_t pid, std::int32_t error) {
            if (alive.lock()) {
                log("chrome-ax prime (pid=" + std::to_string(pid) + " manualError=" + std::to_string(error) + ")");
            }
        };
    }
    return *chromeAX_;
}

void AppModel::run(const AppCommand& command) {
    if (const auto* start = command.as<AppCommand::StartTake>()) {
        spawn(startTake(start->origin));
    } else if (command.is<AppCommand::StopTake>()) {
        spawn(stopTake());
    } else if (command.is<AppCommand::CancelTake>()) {
        spawn(cancelTake());
    } else {
        bubble_->send(BubbleInput::micTappedWhileWaiting());
        changed();
    }
}

void AppModel::shortcut(HotkeyAction action) {
    switch (action) {
        case HotkeyAction::startPushToTalk:
        case HotkeyAction::startHandsFree:
            if (startsPending_ > 0) {
                return;
            }
            if (takeState_.isWaiting()) {
                bubble_->send(BubbleInput::micTappedWhileWaiting());
                changed();
            } else if (takeState_.is<TakeState::Idle>() || takeState_.is<TakeState::Done>()) {
                run(AppCommand::startTake(TakeOrigin::shortcut));
            }
            return;
        case HotkeyAction::stopPushToTalk:
        case HotkeyAction::stopHandsFree:
            // A take that turned to waiting while the keys were down keeps this stop: replayed after Retry, it
            // ends at once instead of recording with no microphone.
            if (isLive(takeState_) || takeState_.isWaiting()) {
                run(AppCommand::stopTake());
            }
            return;
        case HotkeyAction::cancel:
            if (isLive(takeState_)) {
                run(AppCommand::cancelTake());
            }
            return;
        case HotkeyAction::pasteLast:
            return;
    }
}

Awaitable<void> AppModel::startTake(TakeOrigin origin) {
    // Counted, not flagged: a start begun while another is pending (discard and start new) must not end the
    // first one's guard when it returns.
    ++startsPending_;
    struct Reset {
        std::uint32_t& pending;
        ~Reset() { --pending; }
    } reset{startsPending_};

    if (!ApiGate::allowsTake(store_.apiOutdated())) {
        if (const auto event = ApiGate::bubbleEvent(store_.apiOutdated())) {
            bubble_->send(*event);
        }
        changed();
        co_return;
    }
    if (checkApiAtTakeStart) {
        checkApiAtTakeStart();
    }
    // Microphone access needs no grant on this desktop.
    co_await refreshControllerIfNeeded();
    origin_ = origin;
    ++takeSerial_;
    startFocusTaken_ = false;
    startPid_.reset();
    startAppName_.reset();
    if (shortcutKeysDown()) {
        spawn(startFocusAfterRelease(takeSerial_, alive_));
    } else {
        takeStartFocus();
    }
    bubbleTakeId_.reset();
    language_.reset();
    captureStartedAtNs_.reset();
    stoppedAtNs_.reset();
    stopGiven_ = false;
    captureDurationMs_ = 0;
    para_.takeStarted();

    // Capture starts with the take, before the first connection is made, so nothing said while it is made is
    // lost: the controller keeps the chunks until the take is connected. The stream is opened before the bubble
    // lays itself out, so the microphone runs as early as it can.
    VeskaTakeController* controller = controller_.get();
    const std::uint64_t generation = capture_.start(audioFactory_(), *controller);
    bubble_->send(BubbleInput::takeStarted(BubbleInput::Capture::running));

    try {
        co_await controller->startTake(store_.settings().startLangs(), std::nullopt);
    } catch (const std::exception&) {
        // The controller reports its own failures on its stream.
    }
    TakeState state = co_await controller->currentState();
    takeState_ = state;
    if (isLive(takeState_) && !captureStartedAtNs_) {
        captureStartedAtNs_ = services_.clock.nowNanoseconds();
    }
    changed();
    if (generation == capture_.generation()) {
        if (isLive(takeState_)) {
            capture_.release(generation);
        } else {
            endCapture();
        }
    }
}

bool AppModel::shortcutKeysDown() const { return services_.shortcutKeys && services_.shortcutKeys->down(); }

void AppModel::takeStartFocus() {
    if (startFocusTaken_) {
        return;
    }
    startFocusTaken_ = true;
    const auto front = services_.frontmost.frontmostApplication();
    startPid_ = front ? front->pid : std::nullopt;
    startAppName_ = front && !front->name.empty() ? std::optional<std::string>(front->name) : std::nullopt;
    if (store_.settings().insertIntoFocusedField && services_.accessibilityTrusted()) {
        spawn(chromeAX().prime());
    }
}

Awaitable<void> AppModel::startFocusAfterRelease(std::uint64_t takeSerial, std::weak_ptr<Alive> alive) {
    // Only the start focus waits on this, and nothing needs it soon: a held push-to-talk key would otherwise be
    // asked for a hundred times in the take's first second, each a round trip and two wake-ups.
    co_await KeyboardRelease::wait(*services_.shortcutKeys, services_.clock, startFocusPollMs);
    if (alive.lock() && takeSerial == takeSerial_) {
        takeStartFocus();
    }
}

Awaitable<void> AppModel::sourceEnded(VeskaTakeController* controller) {
    bubble_->send(BubbleInput::captureEnded());
    if (isLive(takeState_)) {
        stopGiven_ = true;
        markStopped();
        co_await controller->stopTake();
    }
}

Awaitable<void> AppModel::stopTake() {
    // The take ends where the user stopped it, but what the microphone captured up to then still goes to the
    // controller before the stop does; a cancel or discard drops it instead.
    if (capture_.running()) {
        bubble_->send(BubbleInput::captureEnded());
    }
    stopGiven_ = true;
    markStopped();
    co_await capture_.stopAfterDrain(services_.clock);
    co_await controller_->stopTake();
}

Awaitable<void> AppModel::cancelTake() {
    if (!takeState_.is<TakeState::Idle>()) {
        log("take: cancelled (" + takeState_.description() + ")");
    }
    endCapture();
    co_await controller_->cancelTake();
}

void AppModel::endCapture() {
    const bool wasRunning = capture_.running();
    capture_.stop();
    if (wasRunning) {
        bubble_->send(BubbleInput::captureEnded());
    }
}

void AppModel::stopIfLiveWithoutCapture(const TakeState& state) {
    if (!isLive(state) || capture_.running() || stopGiven_) {
        return;
    }
    stopGiven_ = true;
    markStopped();
    // Runs after this change is applied; the model or its controller may be gone or replaced by then.
    auto stopNow = [](AppModel* model, std::weak_ptr<Alive> alive, std::uint64_t serial) -> Awaitable<void> {
        if (!alive.lock() || serial != model->controllerSerial_) {
            co_return;
        }
        co_await model->controller_->stopTake();
    };
    spawn(stopNow(this, alive_, controllerSerial_));
}

void AppModel::saveHeldEntry() {
    if (!entryAfterInsertion_) {
        return;
    }
    DictationEntry entry = std::move(*entryAfterInsertion_);
    entryAfterInsertion_.reset();
    store_.add(std::move(entry));
}

Awaitable<void> AppModel::shutdown() {
    saveHeldEntry();
    capture_.stop();
    tickAllowed_ = false;
    tickTimer_.stop();
    // A replaced controller may still be closing its last take's connection: it ends here too, and waiting for
    // it means none of its tasks is left suspended when the model goes.
    for (const auto& retired : retired_) {
        co_await retired->shutdown();
    }
    co_await controller_->shutdown();
}

void AppModel::apply(const TakeStateChange& change) {
    logTakeChange(change);
    if (const auto* moved = change.as<TakeStateChange::StateChanged>()) {
        takeState_ = moved->to;
        if (isLive(moved->to)) {
            if (!captureStartedAtNs_) {
                captureStartedAtNs_ = services_.clock.nowNanoseconds();
            }
        } else {
            if (captureStartedAtNs_ && !stoppedAtNs_) {
                markStopped();
            }
        }
        bubble_->send(BubbleInput::take(change));
        if (!isLive(moved->to)) {
            endCapture();
        }
        stopIfLiveWithoutCapture(moved->to);
    } else if (const auto* text = change.as<TakeStateChange::TextUpdated>()) {
        if (text->output.lang) {
            language_ = text->output.lang;
        }
        bubble_->send(BubbleInput::take(change));
    } else if (change.is<TakeStateChange::QueueProgress>()) {
        bubble_->send(BubbleInput::take(change));
    } else if (const auto* lang = change.as<TakeStateChange::LanguageIdentified>()) {
        language_ = lang->language;
        bubble_->send(BubbleInput::take(change));
    } else if (const auto* completed = change.as<TakeStateChange::Completed>()) {
        const std::string& final = completed->finalText;
        const SpeechVerdict& speech = completed->speech;
        if (!usesTestAudio_ && !speech.heard && !unicode::trimmedWhitespaceAndNewlines(final).empty()) {
            log("final \xE2\x86\x92 dropped, no speech (" + speech.summary +
                ", u16=" + std::to_string(unicode::utf16Length(final)) + ")");
            bubble_->send(BubbleInput::take(TakeStateChange::completed("")));
            return;
        }
        log("speech: " + speech.summary);
        para_.final(completed->paragraphs == TakeStateChange::Paragraphs::awaited);
        bubble_->send(BubbleInput::uncertain(completed->uncertainSpans));
        bubble_->send(BubbleInput::take(change));
        finished(final, completed->uncertainSpans);
        // A paragraph wait could hold the insertion, and with it the views, for long. The frames stay held: their
        // hold lets go by itself after a moment.
        if (completed->paragraphs == TakeStateChange::Paragraphs::awaited) {
            changeHeldForField_ = false;
        }
    } else if (const auto* ended = change.as<TakeStateChange::ParaEnded>()) {
        if (const auto* missed = ended->result.as<ParaResult::Missed>()) {
            log("para \xE2\x86\x92 none (" + std::string(rawValue(missed->reason)) + ")");
        } else if (const auto* paragraphs = ended->result.as<ParaResult::Paragraphs>()) {
            log("para \xE2\x86\x92 paragraphs (u16=" + std::to_string(unicode::utf16Length(paragraphs->text)) + ")");
        }
        para_.ended(ended->result);
        bubble_->send(BubbleInput::take(change));
    } else if (const auto* failed = change.as<TakeStateChange::Failed>()) {
        if (failed->code && *failed->code == ApiCompat::clientOutdatedError) {
            store_.setApiOutdated(failed->apiInfo ? *failed->apiInfo : ApiCompat::defaultOutdatedInfo());
        }
        bubble_->send(BubbleInput::takeFailed(failed->errorDescription,
                                              failed->retry == TakeStateChange::Retry::allowed, failed->code));
    } else if (change.is<TakeStateChange::CapReached>()) {
        if (!bubble_->capReached()) {
            bubble_->send(BubbleInput::capReached());
        }
    } else if (change.is<TakeStateChange::RecordingStored>()) {
        bubble_->send(BubbleInput::take(change));
    }
    if (onTakeChange) {
        onTakeChange(change);
    }
    // A final on its way to the field holds the views' refresh (the microphone's surfaces, the header) and the
    // panels' frames until it is in or waits for the keys (fieldTask): done here, they took the GUI thread for
    // milliseconds that every accessibility call of the insertion waited behind.
    if (!changeHeldForField_) {
        changed();
    }
}

void AppModel::finished(const std::string& text, const std::vector<std::vector<std::int64_t>>& uncertain) {
    const FinalRouter::Facts facts{hub_ != nullptr, store_.settings().insertIntoFocusedField,
                                   services_.accessibilityTrusted()};
    const std::optional<FinalRouter::Plan> plan = FinalRouter::plan(text, facts);
    if (!plan) {
        return;
    }
    std::optional<std::uint64_t> latency;
    if (stoppedAtNs_) {
        latency = millisecondsSince(*stoppedAtNs_);
    }
    lastFinalLatency_ = latency;
    // A final that comes back while the start press is still down (a short take) takes the start focus now:
    // the log entry does not wait for the keys.
    takeStartFocus();
    // The log's timestamp is the wall clock's: it is shown as a date.
    DictationEntry entry(Uuid::makeRandom(), unicode::trimmedWhitespaceAndNewlines(text),
                         std::chrono::system_clock::now(), startAppName_, latency, std::nullopt, uncertain);
    const std::string takeId = Uuid::makeRandom().text();
    bubbleTakeId_ = takeId;
    if (plan->tryHub && hub_->routeFinal(takeId, text, uncertain)) {
        store_.add(std::move(entry));
        log(std::string("final \xE2\x86\x92 hub (") + takeId + ", " + std::to_string(unicode::graphemeCount(text)) +
            ")");
        return;
    }
    if (plan->fallback == FinalRouter::Fallback::field) {
        // The log is saved to disk (with its syncs) once the text is in the field: saved first, it held the
        // insertion back by as long as the disk took.
        saveHeldEntry();
        entryAfterInsertion_ = std::move(entry);
        spawn(fieldTask(text, uncertain, origin_, startPid_, takeId, latency, alive_));
        changeHeldForField_ = true;
        framesHeldForField_.emplace();
        return;
    }
    store_.add(std::move(entry));
    if (auto line = FinalRouter::bubbleLine(plan->fallback)) {
        log(*line);
    }
}

void AppModel::setHub(HubService* hub) {
    if (hub_ && hub_ != hub) {
        hub_->onEffect = nullptr;
    }
    hub_ = hub;
    if (hub_) {
        std::weak_ptr<Alive> alive = alive_;
        hub_->onEffect = [this, alive](const HubEffect& effect) {
            if (alive.lock()) {
                hubEffect(effect);
            }
        };
    }
}

void AppModel::hubEffect(const HubEffect& effect) {
    if (FinalRouter::hubAnswerMarksInserted(effect, bubbleTakeId_)) {
        bubble_->send(BubbleInput::inserted(lastFinalLatency_));
    }
}

Awaitable<void> AppModel::fieldTask(std::string text, std::vector<std::vector<std::int64_t>> uncertain,
                                    TakeOrigin origin, std::optional<std::int32_t> startPid, std::string takeId,
                                    std::optional<std::uint64_t> latency, std::weak_ptr<Alive> alive) {
    if (!alive.lock()) {
        co_return;
    }
    std::function<void(const std::string&)> sink = [this, alive](const std::string& line) {
        if (alive.lock()) {
            log(line);
        }
    };
    // A final that comes back while the shortcut is down (the stopping press of a tap, a take that ended by
    // itself) would find the field unfocused under the combination's grab: the focus probe and the insertion
    // wait for the release. The paragraph budget runs meanwhile.
    if (services_.shortcutKeys && services_.shortcutKeys->down()) {
        const std::uint64_t foundDownNs = services_.clock.nowNanoseconds();
        // Neither the log entry nor the views wait for the keys.
        saveHeldEntry();
        framesHeldForField_.reset();
        if (changeHeldForField_) {
            changed();
        }
        KeyboardRelease::Outcome waited = co_await KeyboardRelease::wait(*services_.shortcutKeys, services_.clock);
        if (!alive.lock()) {
            co_return;
        }
        // The keys held the final from the moment they were found down, the log's save meanwhile included: a
        // second key of the combination that comes up while the entry is written is a wait all the same. That
        // moment comes before the wait's own start, on the same clock.
        const std::uint64_t nowNs = services_.clock.nowNanoseconds();
        waited.waitedMs = nowNs > foundDownNs ? (nowNs - foundDownNs) / 1'000'000 : 0;
        if (const auto line = KeyboardRelease::logLine(waited)) {
            log(*line);
        }
        // The frame that shows the final was asked for while the keys were down; drawn now, it would hold the
        // insertion back by as long as it takes, as it would have without the keys.
        framesHeldForField_.emplace();
    }
    P2FinalInsert run(chromeAX(), inserter(), para_, services_.frontmost, sink);
    std::function<bool()> current = [this, alive, takeId] { return alive.lock() && bubbleTakeId_ == takeId; };
    P2FinalInsert::Result result = co_await run.run(std::move(text), std::move(uncertain), origin, startPid, current);
    if (!alive.lock()) {
        co_return;
    }
    framesHeldForField_.reset();
    const std::optional<BubbleInput> verdict = FinalRouter::afterInsertion(
        result.outcome, result.blind, inserter().lastSetUnconfirmed(), takeId, bubbleTakeId_, latency);
    if (verdict) {
        bubble_->send(*verdict);
    }
    saveHeldEntry();
    if (verdict || changeHeldForField_) {
        changed();
    }
}

void AppModel::perform(const std::vector<BubbleEffect>& effects) {
    for (const BubbleEffect& effect : effects) {
        if (const auto* copy = effect.as<BubbleEffect::Copy>()) {
            if (services_.copyText) {
                services_.copyText(copy->text);
            }
        } else if (effect.is<BubbleEffect::Retry>()) {
            log("take: retry asked");
            spawn(controller_->retry());
        } else if (effect.is<BubbleEffect::Discard>()) {
            log("take: discarded");
            spawn(controller_->discard());
        } else if (effect.is<BubbleEffect::DiscardAndStartNew>()) {
            log("take: discarded for a new take");
            auto discardThenStart = [](AppModel* model) -> Awaitable<void> {
                co_await model->controller_->discard();
                co_await model->startTake(TakeOrigin::icon);
            };
            spawn(discardThenStart(this));
        } else if (effect.is<BubbleEffect::OpenMicrophoneSettings>()) {
            // The desktop has no microphone privacy setting to open.
        } else if (effect.is<BubbleEffect::OpenUpdateURL>()) {
            std::string url = ApiCompat::defaultUpdateURL();
            if (const auto& notice = store_.apiOutdated(); notice && notice->updateURL()) {
                url = *notice->updateURL();
            }
            if (services_.openURL && Url::parse(url)) {
                services_.openURL(url);
            }
        }
    }
}

void AppModel::logTakeChange(const TakeStateChange& change) {
    // Descriptions hold the service's codes and the product's own texts, never the transcript; a line break in
    // one would look like a second, unstamped log line.
    const auto oneLine = [](std::string text) {
        std::replace_if(
            text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        return text;
    };
    if (const auto* moved = change.as<TakeStateChange::StateChanged>()) {
        if (moved->from == moved->to) {
            return;
        }
        if (moved->to.isRetrying()) {
            log("take: retrying (" + oneLine(moved->to.description()) + ")");
        } else if (moved->to.is<TakeState::Waiting>()) {
            log("take: parked (" + oneLine(moved->to.description()) + ")");
        }
    } else if (const auto* failed = change.as<TakeStateChange::Failed>()) {
        if (failureAlreadyLogged && failureAlreadyLogged()) {
            return;
        }
        log("take: failed (code=" + (failed->code ? oneLine(*failed->code) : std::string("none")) +
            (failed->retry == TakeStateChange::Retry::allowed ? ", retry allowed" : ", retry refused") +
            "): " + oneLine(failed->errorDescription));
    }
}

bool AppModel::needsTick(const TakeState& take, const BubbleState& bubble) {
    if (isLive(take) || bubble.is<BubbleState::Copied>() || bubble.is<BubbleState::Inserted>() ||
        bubble.is<BubbleState::NoText>()) {
        return true;
    }
    const auto* problem = bubble.as<BubbleState::Problem>();
    return problem != nullptr && problem->problem.is<BubbleProblem::Retrying>();
}

void AppModel::updateTick() {
    const bool wanted = tickAllowed_ && needsTick(takeState_, bubble_->state());
    if (wanted && !tickTimer_.isActive()) {
        tickTimer_.start();
    } else if (!wanted && tickTimer_.isActive()) {
        tickTimer_.stop();
    }
}

void AppModel::tick() {
    const BubbleState& state = bubble_->state();
    if (state.is<BubbleState::Copied>() || state.is<BubbleState::Inserted>() || state.is<BubbleState::NoText>()) {
        bubble_->send(BubbleInput::tick());
    }
    changed();
}

void AppModel::changed() {
    changeHeldForField_ = false;
    updateHeader();
    const std::string& status =
        UiStrings::templateText(isLive(takeState_) ? UiString::statusRecording : UiString::statusReady);
    if (store_.statusLine() != status) {
        store_.setStatusLine(status);
    }
    for (const auto& callback : onChange) {
        callback();
    }
    updateTick();
}

std::uint64_t AppModel::millisecondsSince(std::uint64_t startNs) const {
    const std::uint64_t now = services_.clock.nowNanoseconds();
    return now > startNs ? (now - startNs) / 1'000'000 : 0;
}

BubbleHeader::Facts AppModel::headerFacts() const {
    BubbleHeader::Facts facts;
    if (isLive(takeState_) && captureStartedAtNs_) {
        facts.liveElapsedMs = millisecondsSince(*captureStartedAtNs_);
    }
    facts.captureDurationMs = captureDurationMs_;
    facts.capReached = bubble_->capReached();
    const BubbleState& state = bubble_->state();
    facts.showsFinal = state.is<BubbleState::Final>() || state.is<BubbleState::Copied>() ||
                       state.is<BubbleState::Inserted>();
    facts.finalLatencyMs = lastFinalLatency_;
    facts.language = language_;
    return facts;
}

std::optional<std::string> AppModel::timerText() const { return BubbleHeader::timerText(headerFacts()); }

void AppModel::updateHeader() {
    const BubbleHeader::Texts texts = BubbleHeader::texts(headerFacts());
    if (bubble_->headerLeft() != texts.left) {
        bubble_->setHeaderLeft(texts.left);
    }
    if (bubble_->headerRight() != texts.right) {
        bubble_->setHeaderRight(texts.right);
    }
}

void AppModel::markStopped() {
    if (!stoppedAtNs_) {
        stoppedAtNs_ = services_.clock.nowNanoseconds();
    }
    if (!captureStartedAtNs_) {
        return;
    }
    captureDurationMs_ = millisecondsSince(*captureStartedAtNs_);
}

}  // namespace veska
