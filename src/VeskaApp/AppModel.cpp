#include "AppModel.h"

#include "HubService.h"
#include "RecordingPurge.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <unistd.h>

#include <asio/awaitable.hpp>

#include "VeskaCore/Model/ApiCompat.h"
#include "VeskaCore/Model/ParaResult.h"
#include "VeskaCore/Reducer/ReducerState.h"
#include "VeskaCore/Support/Unicode.h"
#include "VeskaCore/Support/Uuid.h"
#include "VeskaInput/FinalInsert/P2FinalInsert.h"
#include "VeskaUiModel/Bubble/ApiGate.h"
#include "VeskaUiModel/Dictation/DictationEntry.h"
#include "VeskaUiModel/MicControl/MicControl.h"
#include "VeskaUiModel/ServerChoice/ServerChoice.h"
#include "VeskaUiModel/Text/UiString.h"

namespace veska {

namespace appmodel_detail {

std::uint64_t millisecondsSince(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

RetentionPolicy retentionFor(const AppSettings& settings) {
    return settings.storage == StorageOption::keepTextAndAudio ? RetentionPolicy::untilDeleted
                                                               : RetentionPolicy::untilText;
}

}  // namespace appmodel_detail

using appmodel_detail::millisecondsSince;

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
      para_(services_.clock) {
    controllerRetention_ = appmodel_detail::retentionFor(store_.settings());
    makeController();
    std::weak_ptr<Alive> alive = alive_;
    bubble_->onEffects = [this, alive](const std::vector<BubbleEffect>& effects) {
        if (alive.lock()) {
            perform(effects);
        }
    };
    tickTimer_.setInterval(100);
    QObject::connect(&tickTimer_, &QTimer::timeout, [this] { tick(); });
}

AppModel::~AppModel() {
    tickTimer_.stop();
    if (audioTask_) {
        audioTask_->cancel();
    }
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
}

Awaitable<void> AppModel::begin() {
    co_await subscribe();
    tickTimer_.start();
}

Awaitable<void> AppModel::subscribe() {
    if (eventsTask_) {
        eventsTask_->cancel();
        eventsTask_.reset();
    }
    auto events = std::make_shared<AsyncStream<TakeStateChange>>(co_await controller_->events());
    eventsTask_ = Task::spawn(services_.executor, drainEvents(std::move(events), alive_));
}

Awaitable<void> AppModel::drainEvents(std::shared_ptr<AsyncStream<TakeStateChange>> events,
                                      std::weak_ptr<Alive> alive) {
    for (;;) {
        std::optional<TakeStateChange> change = co_await events->next();
        if (!change) {
            co_return;
        }
        if (!alive.lock()) {
            continue;
        }
        co_await handle(std::move(*change));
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
        inserter_ = std::make_unique<TextInserter>(TextInserter::Dependencies{
            services_.accessibility, services_.keystroke, services_.frontmost, services_.clock, services_.executor,
            services_.clipboard(), services_.pasteFetched, {}});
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
                " enhancedError=" + (result.enhancedError ? std::to_string(*result.enhancedError) : "-") +
                " settled=" + (result.settled ? "true" : "false") + " primed=" + (result.primed ? "true" : "false") +
                ")");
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
            if (starting_) {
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
            if (isLive(takeState_)) {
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
    starting_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{starting_};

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
    const auto front = services_.frontmost.frontmostApplication();
    startPid_ = front ? front->pid : std::nullopt;
    startAppName_ = front && !front->name.empty() ? std::optional<std::string>(front->name) : std::nullopt;
    if (store_.settings().insertIntoFocusedField && services_.accessibilityTrusted()) {
        spawn(chromeAX().prime());
    }
    bubbleTakeId_.reset();
    language_.reset();
    captureStartedAt_.reset();
    stoppedAt_.reset();
    captureDurationMs_ = 0;
    para_.takeStarted();

    // Capture starts with the take, before the first connection is made, so nothing said while it is made is
    // lost: the pump holds the chunks until the take turns out live. The stream is opened before the bubble
    // lays itself out, so the microphone runs as early as it can.
    stopCapture();
    speech_ = SpeechPresence();
    heldAudio_.clear();
    audioReleased_ = false;
    const std::uint64_t generation = ++captureGeneration_;
    VeskaTakeController* controller = controller_.get();
    std::shared_ptr<VeskaAudioSource> source = audioFactory_();
    auto frames = std::make_shared<AsyncStream<std::vector<std::int16_t>>>(source->frames());
    audioTask_ = Task::spawn(services_.executor, pump(std::move(source), std::move(frames), controller, alive_, generation));
    bubble_->send(BubbleInput::takeStarted());

    try {
        co_await controller->startTake(store_.settings().startLangs(), std::nullopt);
    } catch (const std::exception&) {
        // The controller reports its own failures on its stream.
    }
    TakeState state = co_await controller->currentState();
    takeState_ = state;
    if (isLive(takeState_) && !captureStartedAt_) {
        captureStartedAt_ = std::chrono::steady_clock::now();
    }
    changed();
    if (generation == captureGeneration_) {
        if (isLive(takeState_)) {
            audioReleased_ = true;
        } else {
            stopCapture();
        }
    }
}

void AppModel::stopCapture() {
    if (audioTask_) {
        audioTask_->cancel();
        audioTask_.reset();
    }
    ++captureGeneration_;
    heldAudio_.clear();
}

Awaitable<void> AppModel::pump(std::shared_ptr<VeskaAudioSource> source,
                               std::shared_ptr<AsyncStream<std::vector<std::int16_t>>> frames,
                               VeskaTakeController* controller, std::weak_ptr<Alive> alive, std::uint64_t generation) {
    // The source lives as long as its stream: a microphone ends its streams when it goes.
    const std::shared_ptr<VeskaAudioSource> keepSource = std::move(source);
    bool heardFirstChunk = false;
    for (;;) {
        std::optional<std::vector<std::int16_t>> chunk = co_await frames->next();
        if (!chunk) {
            break;
        }
        if (!alive.lock() || generation != captureGeneration_) {
            co_return;
        }
        if (!heardFirstChunk) {
            heardFirstChunk = true;
            if (onCaptureStarted) {
                onCaptureStarted();
            }
        }
        speech_.add(*chunk);
        if (!audioReleased_) {
            heldAudio_.push_back(std::move(*chunk));
            continue;
        }
        std::vector<std::vector<std::int16_t>> pending = std::move(heldAudio_);
        heldAudio_.clear();
        pending.push_back(std::move(*chunk));
        for (auto& samples : pending) {
            controller->submitAudio(std::move(samples));
        }
    }
    const bool cancelled = co_await Task::isCurrentCancelled();
    if (cancelled || !alive.lock() || generation != captureGeneration_) {
        co_return;
    }
    audioTask_.reset();
    if (isLive(takeState_)) {
        markStopped();
        co_await controller->stopTake();
    }
}

Awaitable<void> AppModel::stopTake() {
    stopCapture();
    markStopped();
    co_await controller_->stopTake();
}

Awaitable<void> AppModel::cancelTake() {
    stopCapture();
    co_await controller_->cancelTake();
}

Awaitable<void> AppModel::shutdown() {
    stopCapture();
    tickTimer_.stop();
    co_await controller_->shutdown();
}

Awaitable<void> AppModel::handle(TakeStateChange change) {
    if (const auto* moved = change.as<TakeStateChange::StateChanged>()) {
        takeState_ = moved->to;
        if (isLive(moved->to)) {
            if (!captureStartedAt_) {
                captureStartedAt_ = std::chrono::steady_clock::now();
            }
        } else {
            if (captureStartedAt_ && !stoppedAt_) {
                markStopped();
            }
            stopCapture();
        }
        bubble_->send(BubbleInput::take(change));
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
        if (!usesTestAudio_ && !speech_.heardSpeech() && !unicode::trimmedWhitespaceAndNewlines(final).empty()) {
            log("final \xE2\x86\x92 dropped, no speech (" + speech_.summary() +
                ", u16=" + std::to_string(unicode::utf16Length(final)) + ")");
            bubble_->send(BubbleInput::take(TakeStateChange::completed("")));
            co_return;
        }
        log("speech: " + speech_.summary());
        ReducerState reducer = co_await controller_->currentReducerState();
        const bool awaited = co_await controller_->paraAwaited();
        para_.final(awaited);
        bubble_->send(BubbleInput::uncertain(reducer.uncertainSpans));
        bubble_->send(BubbleInput::take(change));
        finished(final, reducer.uncertainSpans);
    } else if (const auto* ended = change.as<TakeStateChange::ParaEnded>()) {
        if (const auto* missed = ended->result.as<ParaResult::Missed>()) {
            log("para \xE2\x86\x92 none (" + std::string(rawValue(missed->reason)) + ")");
        } else if (const auto* paragraphs = ended->result.as<ParaResult::Paragraphs>()) {
            log("para \xE2\x86\x92 paragraphs (u16=" + std::to_string(unicode::utf16Length(paragraphs->text)) + ")");
        }
        para_.ended(ended->result);
        bubble_->send(BubbleInput::take(change));
    } else if (const auto* failed = change.as<TakeStateChange::Failed>()) {
        const bool retryable = co_await controller_->failureIsRetryable();
        std::optional<std::string> code = co_await controller_->failureCode();
        if (code == ApiCompat::clientOutdatedError) {
            std::optional<ApiInfo> info = co_await controller_->failureApiInfo();
            store_.setApiOutdated(info ? *info : ApiInfo{2, std::nullopt, std::nullopt});
        }
        bubble_->send(BubbleInput::takeFailed(failed->errorDescription, retryable, code));
    }

    if (!bubble_->capReached()) {
        const bool cap = co_await controller_->capReached();
        if (cap) {
            bubble_->send(BubbleInput::capReached());
        }
    }
    if (onTakeChange) {
        onTakeChange(change);
    }
    changed();
}

void AppModel::finished(const std::string& text, const std::vector<std::vector<std::int64_t>>& uncertain) {
    const std::string trimmed = unicode::trimmedWhitespaceAndNewlines(text);
    if (trimmed.empty()) {
        return;
    }
    std::optional<std::uint64_t> latency;
    if (stoppedAt_) {
        latency = millisecondsSince(*stoppedAt_);
    }
    lastFinalLatency_ = latency;
    store_.add(DictationEntry(Uuid::makeRandom(), trimmed, std::chrono::system_clock::now(), startAppName_, latency,
                              std::nullopt, uncertain));
    const std::string takeId = Uuid::makeRandom().text();
    bubbleTakeId_ = takeId;
    if (hub_ && hub_->routeFinal(takeId, text, uncertain)) {
        log(std::string("final \xE2\x86\x92 hub (") + takeId + ", " + std::to_string(unicode::graphemeCount(text)) +
            ")");
        return;
    }
    // No Word route on this desktop (its scripting tool does not exist): the final goes to the focused field or
    // stays in the bubble.
    if (store_.settings().insertIntoFocusedField && services_.accessibilityTrusted()) {
        spawn(fieldTask(text, uncertain, origin_, startPid_, takeId, latency, alive_));
        return;
    }
    log(std::string("final \xE2\x86\x92 bubble (phase ") +
        (store_.settings().insertIntoFocusedField ? "2, no Accessibility grant" : "1") + ")");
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
    // An editor's answer counts only for the take the bubble still shows: a late answer about an earlier take
    // must not mark a newer final as inserted.
    const std::string* takeId = nullptr;
    if (const auto* done = effect.as<HubEffect::Done>()) {
        takeId = &done->takeId;
    } else if (const auto* closed = effect.as<HubEffect::CloseBubble>()) {
        takeId = &closed->takeId;
    }
    if (takeId == nullptr || bubbleTakeId_ != *takeId) {
        return;
    }
    bubble_->send(BubbleInput::inserted(lastFinalLatency_));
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
    P2FinalInsert run(chromeAX(), inserter(), para_, services_.frontmost, sink);
    std::function<bool()> current = [this, alive, takeId] {
        return alive.lock() && bubbleTakeId_ == takeId;
    };
    P2FinalInsert::Result result = co_await run.run(std::move(text), std::move(uncertain), origin, startPid, current);
    if (!alive.lock() || !result.outcome || !result.outcome->inserted()) {
        co_return;
    }
    if (bubbleTakeId_ != takeId) {
        co_return;
    }
    if (result.blind == FinalRouting::BlindPaste::paste) {
        bubble_->send(BubbleInput::pasted());
    } else if (*result.outcome == InsertOutcome::ax(AXInsertVerdict::unverifiable) && inserter().lastSetUnconfirmed()) {
        bubble_->send(BubbleInput::unconfirmed());
    } else {
        bubble_->send(BubbleInput::inserted(latency));
    }
    changed();
}

void AppModel::perform(const std::vector<BubbleEffect>& effects) {
    for (const BubbleEffect& effect : effects) {
        if (const auto* copy = effect.as<BubbleEffect::Copy>()) {
            if (services_.copyText) {
                services_.copyText(copy->text);
            }
        } else if (effect.is<BubbleEffect::Retry>()) {
            spawn(controller_->retry());
        } else if (effect.is<BubbleEffect::Discard>()) {
            spawn(controller_->discard());
        } else if (effect.is<BubbleEffect::DiscardAndStartNew>()) {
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

void AppModel::tick() {
    const BubbleState& state = bubble_->state();
    if (state.is<BubbleState::Copied>() || state.is<BubbleState::Inserted>() || state.is<BubbleState::NoText>()) {
        bubble_->send(BubbleInput::tick());
    }
    changed();
}

void AppModel::changed() {
    updateHeader();
    const std::string& status = UiStrings::templateText(isLive(takeState_) ? UiString::statusRecording
                                                                            : UiString::statusReady);
    if (store_.statusLine() != status) {
        store_.setStatusLine(status);
    }
    for (const auto& callback : onChange) {
        callback();
    }
}

std::optional<std::string> AppModel::timerText() const {
    if (bubble_->capReached()) {
        return MicControl::timerText(0, true);
    }
    if (isLive(takeState_) && captureStartedAt_) {
        return MicControl::timerText(millisecondsSince(*captureStartedAt_), false);
    }
    return std::nullopt;
}

void AppModel::updateHeader() {
    std::vector<std::string> parts;
    std::string right;
    if (auto timer = timerText()) {
        parts.push_back(std::move(*timer));
    } else {
        parts.push_back(MicControl::timerText(captureDurationMs_, bubble_->capReached()));
        const BubbleState& state = bubble_->state();
        if (state.is<BubbleState::Final>() || state.is<BubbleState::Copied>() || state.is<BubbleState::Inserted>()) {
            // The latency measured for the final this bubble shows: kept until the next final, so neither the
            // next take's reset nor a log that keeps nothing takes it away.
            DictationEntry blank(Uuid::makeRandom(), "", std::chrono::system_clock::now(), std::nullopt,
                                 lastFinalLatency_);
            right = blank.rightMeta();
        }
    }
    if (language_) {
        parts.push_back(*language_);
    }
    std::string left;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        left += (i ? " \xC2\xB7 " : "") + parts[i];
    }
    if (bubble_->headerLeft() != left) {
        bubble_->setHeaderLeft(left);
    }
    if (bubble_->headerRight() != right) {
        bubble_->setHeaderRight(right);
    }
}

void AppModel::markStopped() {
    if (!stoppedAt_) {
        stoppedAt_ = std::chrono::steady_clock::now();
    }
    if (!captureStartedAt_) {
        return;
    }
    captureDurationMs_ = millisecondsSince(*captureStartedAt_);
}

}  // namespace veska
