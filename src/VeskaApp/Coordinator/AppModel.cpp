/*
 * Turns the take coordinator's decisions into work on the controller, microphone, bubble, hub,
 * store and text field. Inputs go through feed(), which gathers the facts, asks coordinator_ for
 * effects and hands them one by one to carryOut(). Work that has to wait runs in a spawned task,
 * and most such tasks feed their result back as a new input. Two guards protect work that resumes
 * late: alive_ tells whether the model still exists, and controllerSerial_ whether the controller
 * is still the one the work began with. For a quit, shutdown() is awaited before the model is
 * destroyed.
 */
#include "VeskaApp/Coordinator/AppModel.h"

#include <QObject>

#include <unistd.h>

#include <chrono>
#include <utility>

#include <asio/awaitable.hpp>

#include "VeskaApp/Coordinator/QtTickTimer.h"
#include "VeskaApp/Hub/HubService.h"
#include "VeskaApp/Storage/RecordingPurge.h"
#include "VeskaCore/Support/HopTrace.h"
#include "VeskaCore/Support/Uuid.h"
#include "VeskaInput/Hotkey/KeyboardRelease.h"
#include "VeskaUiModel/ServerChoice/ServerChoice.h"
#include "VeskaUiModel/Text/UiString.h"

namespace veska {

namespace appmodel_detail {

// Audio is kept until deleted only when the settings store both text and audio; any other storage
// option keeps it just until the text exists.
RetentionPolicy retentionFor(const AppSettings& settings) {
    return settings.storage == StorageOption::keepTextAndAudio ? RetentionPolicy::untilDeleted
                                                               : RetentionPolicy::untilText;
}

}  // namespace appmodel_detail

// The coordinator and the first controller are given the same server base and retention, both read
// from the store here. The bubble's clock divides nanoseconds down to milliseconds, so
// 2,500,000,000 ns reads as 2500.
AppModel::AppModel(AppStore& store, std::optional<Url> serverOverride, AudioFactory audioFactory,
                   TakeCoordinator::SpeechGate speechGate, Services services, ControllerFactory controllerFactory)
    : store_(store),
      serverOverride_(std::move(serverOverride)),
      audioFactory_(std::move(audioFactory)),
      services_(std::move(services)),
      controllerFactory_(std::move(controllerFactory)),
      // The bubble's times (a copied bubble's hiding, the fade) are read on the model's clock, as the tick that
      // drives them is.
      bubble_(std::make_unique<BubbleStore>([&clock = services_.clock] { return clock.nowNanoseconds() / 1'000'000; })),
      coordinator_(ServerChoice::base(serverOverride_, store_.settings().serverURL),
                   appmodel_detail::retentionFor(store_.settings()), speechGate),
      capture_(services_.executor, services_.capture ? services_.capture : services_.executor),
      para_(services_.clock) {
    controller_ = controllerFactory_(ServerChoice::base(serverOverride_, store_.settings().serverURL),
                                     appmodel_detail::retentionFor(store_.settings()));
    // Numbers the controllers. A task or event stream remembers the serial it began with and
    // compares it later to learn whether its controller has been replaced.
    ++controllerSerial_;
    std::weak_ptr<Alive> alive = alive_;
    bubble_->onEffects = [this, alive](const std::vector<BubbleEffect>& effects) {
        if (alive.lock()) {
            feed(CoordinatorInput::BubbleEffects{effects});
        }
    };
    // These two callbacks need no alive check of their own: the pump that calls them belongs to
    // capture_, a member of this model, and checks its session and generation first. They name the
    // take through captureTake_, which is therefore set before a capture starts.
    capture_.onFirstChunk = [this] { feed(CoordinatorInput::CaptureFirstChunk{captureTake_}); };
    capture_.onSourceEnded = [this](VeskaTakeController&) -> Awaitable<void> {
        feed(CoordinatorInput::CaptureSourceEnded{captureTake_});
        co_return;
    };
    // One shot at a time, each at the moment the coordinator names.
    tickTimer_ = services_.tickTimer ? services_.tickTimer(services_.clock)
                                     : std::make_unique<QtTickTimer>(services_.clock);
    tickTimer_->onTimeout = [this] { feed(CoordinatorInput::Tick{}); };
    // A bubble that changes without a take change (the hub's answer, a click on the bubble) may start or end the
    // tick, and the surfaces follow it. Queued, so it never runs inside the store's send(); the bubble as context
    // drops it once the model is gone.
    QObject::connect(
        bubble_.get(), &BubbleStore::stateChanged, bubble_.get(), [this] { changed(); }, Qt::QueuedConnection);
}

// Silences the sources of new inputs: the timer, the capture and the controller's event stream.
// Tasks still suspended elsewhere find alive_ gone when they resume. Nothing is awaited here, so
// an orderly end needs shutdown() first.
AppModel::~AppModel() {
    tickTimer_->stop();
    capture_.stop();
    if (eventsTask_) {
        eventsTask_->cancel();
    }
}

void AppModel::spawn(Awaitable<void> body) { Task::spawn(services_.executor, std::move(body)); }

// Reduces the bubble's state to the few yes-or-no facts the coordinator reads. Copied and Inserted
// set both showsFinal and hidesByItself, Final sets only the first and NoText only the second. A
// Problem counts down only when it is of the Retrying kind.
CoordinatorFacts::Bubble AppModel::bubbleFacts(const BubbleState& state, bool capReached) {
    CoordinatorFacts::Bubble bubble;
    bubble.showsFinal = state.is<BubbleState::Final>() || state.is<BubbleState::Copied>() ||
                        state.is<BubbleState::Inserted>();
    bubble.hidesByItself = state.is<BubbleState::Copied>() || state.is<BubbleState::Inserted>() ||
                           state.is<BubbleState::NoText>();
    const auto* problem = state.as<BubbleState::Problem>();
    bubble.countsDownToRetry = problem != nullptr && problem->problem.is<BubbleProblem::Retrying>();
    bubble.capReached = capReached;
    return bubble;
}

// Asks the coordinator's own rule, so the answer agrees with it. capReached is passed as false
// because neither argument carries it.
bool AppModel::needsTick(const TakeState& take, const BubbleState& bubble) {
    return TakeCoordinator::needsTick(isLive(take), bubbleFacts(bubble, false));
}

// Takes a fresh snapshot for one input. feed() calls it just before that input is handled, so a
// queued input sees what earlier ones changed, not the state at the time it was queued.
CoordinatorFacts AppModel::facts(const CoordinatorInput& input) const {
    const AppSettings& settings = store_.settings();
    CoordinatorFacts facts(ServerChoice::base(serverOverride_, settings.serverURL));
    facts.apiOutdated = store_.apiOutdated();
    facts.retention = appmodel_detail::retentionFor(settings);
    facts.startLangs = settings.startLangs();
    // A hub with no server open declines every final: offering it one would only cost the final another turn
    // of this thread (and another round trip for the keys) before its insertion starts.
    facts.hubPresent = hub_ != nullptr && (hub_->server() != nullptr || hub_->wordServer() != nullptr);
    facts.insertIntoFocusedField = settings.insertIntoFocusedField;
    facts.bubble = bubbleFacts(bubble_->state(), bubble_->capReached());
    // The probes that cost a round trip are asked only by the inputs that may read them: a start, a final and
    // its route.
    const auto* changed = input.as<CoordinatorInput::TakeChanged>();
    const bool asksProbes = input.is<CoordinatorInput::Gesture>() || input.is<CoordinatorInput::Command>() ||
                            input.is<CoordinatorInput::StartFocusRead>() || input.is<CoordinatorInput::HubOffered>() ||
                            (changed != nullptr && changed->change.is<TakeStateChange::Completed>());
    if (asksProbes) {
        // An empty probe counts as not trusted, and a missing key reader as no keys down.
        facts.accessibilityTrusted = services_.accessibilityTrusted && services_.accessibilityTrusted();
        facts.shortcutKeysDown = services_.shortcutKeys != nullptr && services_.shortcutKeys->down();
        // When the probes are asked, a TakeChanged input can only be a completed take, so this
        // marks the final's path and not a gesture's or command's.
        if (changed != nullptr) {
            HopTrace::mark(HopTrace::Point::probesRead);
        }
    }
    return facts;
}

// Handles inputs strictly one after another. A call made while another input is being handled, for
// example from carryOut(), only queues and returns; the outer loop takes it up once all effects of
// the current input are carried out. If input A yields effects 1 and 2, and effect 1 feeds B, the
// order is A, 1, 2, B. A caller inside a feed therefore can't count on its input having taken
// effect on return.
void AppModel::feed(CoordinatorInput input) {
    inputs_.push_back(std::move(input));
    if (feeding_) {
        return;
    }
    feeding_ = true;
    std::weak_ptr<Alive> alive = alive_;
    while (!inputs_.empty() && alive.lock()) {
        const CoordinatorInput next = std::move(inputs_.front());
        inputs_.pop_front();
        const std::vector<CoordinatorEffect> effects =
            coordinator_.handle(next, facts(next), services_.clock.nowNanoseconds());
        for (const CoordinatorEffect& effect : effects) {
            carryOut(effect);
        }
    }
    if (alive.lock()) {
        feeding_ = false;
    }
}

// Carries out one effect, on the spot if it is quick and through spawn() if it has to wait. feed()
// is its only caller, so any feed() in here queues the answer behind the remaining effects of the
// same step. Effects whose optional callback or service is empty do nothing.
void AppModel::carryOut(const CoordinatorEffect& effect) {
    using E = CoordinatorEffect;
    using I = CoordinatorInput;
    if (effect.is<E::ReplaceController>()) {
        // The settings it names are the ones makeController() reads.
        makeController();
    } else if (const auto* start = effect.as<E::StartTake>()) {
        // Subscribes first only if the current controller's events aren't being read yet, which is
        // the case after makeController() raised the serial. The raw controller pointer stays
        // valid when the controller is replaced, because replaced ones are kept in retired_.
        spawn(startTask(controller_.get(), start->take, start->langs, subscribedSerial_ != controllerSerial_, alive_));
    } else if (effect.is<E::StopTake>()) {
        spawnOnController(&VeskaTakeController::stopTake);
    } else if (effect.is<E::CancelTake>()) {
        spawnOnController(&VeskaTakeController::cancelTake);
    } else if (effect.is<E::RetryTake>()) {
        spawnOnController(&VeskaTakeController::retry);
    } else if (const auto* discard = effect.as<E::DiscardTake>()) {
        spawn(discardTask(discard->thenStart, alive_));
    } else if (const auto* purge = effect.as<E::PurgeRecordings>()) {
        // Only noted here; deleteAllRecordings() reads it after its feed() and runs the purge.
        purgeRetention_ = purge->retention;
    } else if (effect.is<E::ShutdownControllers>()) {
        // The task is kept so that shutdown() can wait for its completion.
        controllersShutdown_ = Task::spawn(services_.executor, shutdownControllers());
    } else if (const auto* capture = effect.as<E::CaptureStart>()) {
        std::shared_ptr<VeskaAudioSource> source = audioFactory_();
        // Set before the source is checked and before the capture starts, so both a failure and
        // the first chunk are reported for this take.
        captureTake_ = capture->take;
        if (!source) {
            // Without a source the previous capture must still end, as start() would have ended
            // it.
            capture_.stop();
            feed(I::CaptureStartFailed{capture->take});
        } else {
            captureGeneration_ = capture_.start(source, *controller_);
        }
    } else if (const auto* release = effect.as<E::CaptureRelease>()) {
        // A release for an earlier take is ignored here. The generation then covers the other
        // case, a capture of this take that has already ended: release() returns false and changes
        // nothing.
        if (release->take == captureTake_) {
            capture_.release(captureGeneration_);
        }
    } else if (effect.is<E::CaptureStop>()) {
        capture_.stop();
    } else if (const auto* drain = effect.as<E::CaptureStopAfterDrain>()) {
        spawn(drainTask(drain->take, alive_));
    } else if (const auto* bubble = effect.as<E::Bubble>()) {
        bubble_->send(bubble->input);
    } else if (const auto* line = effect.as<E::Log>()) {
        log(line->line);
    } else if (const auto* add = effect.as<E::AddEntry>()) {
        // The log's timestamp is the wall clock's: it is shown as a date.
        DictationEntry entry(Uuid::makeRandom(), add->text, std::chrono::system_clock::now(), add->appName,
                             add->latencyMs, std::nullopt, add->uncertain);
        // A held entry is added with its log write deferred, and WriteHeldEntry brings the write
        // later. Any other entry is written now.
        store_.add(std::move(entry),
                   add->when == E::AddEntry::When::held ? AppStore::LogWrite::deferred : AppStore::LogWrite::now);
    } else if (effect.is<E::WriteHeldEntry>()) {
        store_.writeLog();
    } else if (const auto* outdated = effect.as<E::SetApiOutdated>()) {
        store_.setApiOutdated(outdated->notice);
    } else if (const auto* offer = effect.as<E::OfferToHub>()) {
        // Without a hub the offer counts as declined, so the coordinator gets a HubOffered answer
        // either way and can go on to its next route.
        const bool accepted = hub_ != nullptr && hub_->routeFinal(offer->takeId, offer->text, offer->uncertain);
        feed(I::HubOffered{offer->takeId, accepted});
    } else if (const auto* insertion = effect.as<E::InsertIntoField>()) {
        startInsertion(*insertion);
    } else if (const auto* startKeys = effect.as<E::WaitForStartKeys>()) {
        spawn(startKeysTask(startKeys->take, startKeys->pollMs, alive_));
    } else if (const auto* fieldKeys = effect.as<E::WaitForFieldKeys>()) {
        spawn(fieldKeysTask(fieldKeys->takeId, alive_));
    } else if (const auto* read = effect.as<E::ReadStartFocus>()) {
        // Read while the effect is carried out, not in a task, so it names the application in
        // front at this step. With none in front, both the pid and the name are empty.
        const auto front = services_.frontmost.frontmostApplication();
        feed(I::StartFocusRead{read->take, front ? front->pid : std::nullopt,
                               front ? std::optional<std::string>(front->name) : std::nullopt});
    } else if (effect.is<E::PrimeChromium>()) {
        if (!fieldClosed_) {
            spawn(primeTask(alive_));
        }
    } else if (effect.is<E::ParaTakeStarted>()) {
        para_.takeStarted();
    } else if (const auto* final = effect.as<E::ParaFinal>()) {
        para_.final(final->awaited);
    } else if (const auto* ended = effect.as<E::ParaEnded>()) {
        para_.ended(ended->result);
    } else if (const auto* notify = effect.as<E::NotifyTakeChange>()) {
        if (onTakeChange) {
            onTakeChange(notify->change);
        }
    } else if (effect.is<E::NotifyCaptureStarted>()) {
        if (onCaptureStarted) {
            onCaptureStarted();
        }
    } else if (effect.is<E::CheckApi>()) {
        if (checkApiAtTakeStart) {
            checkApiAtTakeStart();
        }
    } else if (effect.is<E::Refresh>()) {
        feed(I::Refresh{});
    } else if (const auto* header = effect.as<E::SetHeader>()) {
        // Each side is set only when it differs from what the bubble already shows; the status
        // line below is treated the same way.
        if (bubble_->headerLeft() != header->left) {
            bubble_->setHeaderLeft(header->left);
        }
        if (bubble_->headerRight() != header->right) {
            bubble_->setHeaderRight(header->right);
        }
    } else if (const auto* status = effect.as<E::SetStatus>()) {
        const std::string& text =
            UiStrings::templateText(status->recording ? UiString::statusRecording : UiString::statusReady);
        if (store_.statusLine() != text) {
            store_.setStatusLine(text);
        }
    } else if (effect.is<E::NotifyChanged>()) {
        for (const auto& callback : onChange) {
            callback();
        }
    } else if (const auto* tick = effect.as<E::RunTick>()) {
        // The due time comes from the coordinator, which was given the same clock that the timer
        // was built with.
        tickTimer_->start(tick->dueNs);
    } else if (effect.is<E::StopTick>()) {
        tickTimer_->stop();
    } else if (const auto* url = effect.as<E::OpenUrl>()) {
        if (services_.openURL) {
            services_.openURL(url->url);
        }
    } else if (const auto* copy = effect.as<E::CopyText>()) {
        if (services_.copyText) {
            services_.copyText(copy->text);
        }
    }
}

// Replaces the controller with one built from the current settings. The old one moves to retired_
// instead of being destroyed, since its pump, a startTask() or its last connection may still use
// it; shutdownControllers() ends it. The raised serial makes drainEvents() ignore its later
// changes and makes the next StartTake subscribe anew.
void AppModel::makeController() {
    if (controller_) {
        retired_.push_back(std::move(controller_));
    }
    controller_ = controllerFactory_(ServerChoice::base(serverOverride_, store_.settings().serverURL),
                                     appmodel_detail::retentionFor(store_.settings()));
    ++controllerSerial_;
}

// Subscribes before feeding Begin, so changes that follow from it already have a reader.
Awaitable<void> AppModel::begin() {
    co_await subscribe();
    feed(CoordinatorInput::Begin{});
}

// Moves the event reader to the current controller and cancels the previous reader, so one task at
// a time feeds changes.
Awaitable<void> AppModel::subscribe() {
    if (eventsTask_) {
        eventsTask_->cancel();
        eventsTask_.reset();
    }
    // Taken before the wait below. If the controller is replaced during that wait, say from serial
    // 3 to 4, the reader started here carries 3 and drops its changes, and the next StartTake sees
    // 3 != 4 and subscribes again.
    const std::uint64_t serial = controllerSerial_;
    subscribedSerial_ = serial;
    auto events = std::make_shared<AsyncStream<TakeStateChange>>(co_await controller_->events());
    eventsTask_ = Task::spawn(services_.executor, drainEvents(std::move(events), alive_, serial));
}

// Reads one controller's changes until its stream ends. The stream is held by the shared pointer
// in this coroutine, and the serial says which controller it belongs to. Changes that no longer
// apply are read and dropped, so the loop still reaches the end of the stream.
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

// Adds to a change what the coordinator can't get from it. A completed take brings its speech and
// a new random id; a failed one brings whether the failure is already logged, which counts as no
// when the callback is empty.
void AppModel::apply(const TakeStateChange& change) {
    CoordinatorInput::TakeChanged input{change, {}, {}, false};
    if (const auto* completed = change.as<TakeStateChange::Completed>()) {
        HopTrace::mark(HopTrace::Point::finalApplied);
        input.speech = completed->speech;
        input.freshTakeId = Uuid::makeRandom().text();
    } else if (change.is<TakeStateChange::Failed>()) {
        input.failureAlreadyLogged = failureAlreadyLogged && failureAlreadyLogged();
    }
    feed(std::move(input));
}

// Subscribing comes before startTake(), so the take's first changes and failures find a reader.
// StartReturned is fed when the call returns, whether or not the take succeeded.
Awaitable<void> AppModel::startTask(VeskaTakeController* controller, std::uint64_t take,
                                    std::optional<std::vector<std::string>> langs, bool subscribeFirst,
                                    std::weak_ptr<Alive> alive) {
    if (subscribeFirst) {
        co_await subscribe();
    }
    // The controller reports its own failures on its stream.
    co_await controller->startTake(std::move(langs), std::nullopt);
    if (alive.lock()) {
        feed(CoordinatorInput::StartReturned{take});
    }
}

// Spawns a call of one controller method, skipped if the model is gone or the controller was
// replaced before the task runs. Otherwise a stop meant for the old take would reach the new
// controller.
void AppModel::spawnOnController(Awaitable<void> (VeskaTakeController::*call)()) {
    // Runs after the step is carried out; the model or its controller may be gone or replaced by then.
    auto callNow = [](AppModel* model, std::weak_ptr<Alive> alive, std::uint64_t serial,
                      Awaitable<void> (VeskaTakeController::*method)()) -> Awaitable<void> {
        if (!alive.lock() || serial != model->controllerSerial_) {
            co_return;
        }
        co_await (model->controller_.get()->*method)();
    };
    // Everything is passed as arguments, not captured: a coroutine copies its parameters into its
    // frame, while a lambda's captures would be gone once this method returns.
    spawn(callNow(this, alive_, controllerSerial_, call));
}

// CaptureDrained is fed in each case, also when stopAfterDrain() stopped at once because nothing
// ran, nothing was released or the source had nothing to drain.
Awaitable<void> AppModel::drainTask(std::uint64_t take, std::weak_ptr<Alive> alive) {
    co_await capture_.stopAfterDrain(services_.clock);
    if (alive.lock()) {
        feed(CoordinatorInput::CaptureDrained{take});
    }
}

// The follow-up start is fed as a command only after the discard has finished, so the new take
// doesn't overlap the one being thrown away.
Awaitable<void> AppModel::discardTask(std::optional<TakeOrigin> thenStart, std::weak_ptr<Alive> alive) {
    co_await controller_->discard();
    if (thenStart && alive.lock()) {
        feed(CoordinatorInput::command(AppCommand::startTake(*thenStart)));
    }
}

// Waits for the shortcut's keys to come up, asking at the interval the coordinator chose. Without
// a key reader it ends without feeding anything; facts() reports no keys down in that case.
Awaitable<void> AppModel::startKeysTask(std::uint64_t take, std::uint64_t pollMs, std::weak_ptr<Alive> alive) {
    if (services_.shortcutKeys == nullptr) {
        co_return;
    }
    co_await KeyboardRelease::wait(*services_.shortcutKeys, services_.clock, pollMs);
    if (alive.lock()) {
        feed(CoordinatorInput::StartKeysReleased{take});
    }
}

Awaitable<void> AppModel::fieldKeysTask(std::string takeId, std::weak_ptr<Alive> alive) {
    // Without a key reader the keys count as released. With one, the wait may also end with them
    // still down, and the coordinator is told which it was.
    bool released = true;
    if (services_.shortcutKeys != nullptr) {
        const KeyboardRelease::Outcome waited =
            co_await KeyboardRelease::wait(*services_.shortcutKeys, services_.clock);
        released = waited.released;
    }
    if (alive.lock()) {
        feed(CoordinatorInput::FieldKeysReleased{std::move(takeId), released});
    }
}

// Begins the insertion at once and leaves only the wait for its result to a task. After
// closeFieldInsertion() no new run begins.
void AppModel::startInsertion(const CoordinatorEffect::InsertIntoField& insertion) {
    if (fieldClosed_) {
        return;
    }
    // No condition on the run: a final whose insertion has begun goes in even when the next take starts
    // meanwhile (a Chromium field's first paste waits seconds for its tree to settle).
    FieldInsertion::Request request{insertion.text, insertion.uncertain, insertion.origin, insertion.startPid, {}};
    // Started from here, not from a task of this thread's: the run does not wait for the GUI thread's next turn,
    // which may draw the bubble first.
    HopTrace::mark(HopTrace::Point::insertStarted);
    FieldInsertion::Started started = fieldInsertion().start(std::move(request));
    spawn(fieldTask(insertion.takeId, std::move(started), alive_));
}

// Waits for the insertion's result, writes its log lines and feeds the outcome back under the
// take's id. The checks after the wait cover a model that has gone and a quit that closed the
// insertion meanwhile.
Awaitable<void> AppModel::fieldTask(std::string takeId, FieldInsertion::Started started, std::weak_ptr<Alive> alive) {
    FieldInsertion::Result result = co_await started.result();
    if (!alive.lock()) {
        co_return;
    }
    // Closed for a quit: the run was cut short and decided nothing.
    if (fieldClosed_) {
        co_return;
    }
    // Marked before the trace line is built below, so that the line can include this last point.
    HopTrace::mark(HopTrace::Point::outcomeHeard);
    for (const std::string& line : result.log) {
        log(line);
    }
    if (HopTrace::enabled()) {
        log(HopTrace::line());
    }
    feed(CoordinatorInput::InsertionFinished{takeId, result.insertion.outcome, result.insertion.blind,
                                             result.setUnconfirmed});
}

// Primes through the same FieldInsertion that later inserts, creating it if needed, and logs what
// it reports unless the model has gone.
Awaitable<void> AppModel::primeTask(std::weak_ptr<Alive> alive) {
    const std::vector<std::string> lines = co_await fieldInsertion().prime();
    if (!alive.lock()) {
        co_return;
    }
    for (const std::string& line : lines) {
        log(line);
    }
}

TextInserter& AppModel::inserter() { return fieldInsertion().inserter(); }

// Builds the insertion machinery on first use and returns the same object from then on. The
// clipboard service is called at that moment only, so a model that never inserts or primes doesn't
// ask for it.
FieldInsertion& AppModel::fieldInsertion() {
    if (!fieldInsertion_) {
        // A restore runs a second after its paste, or at quit: the model may be gone by then.
        std::weak_ptr<Alive> alive = alive_;
        // Logs a restored clipboard and one changed by another application; other outcomes pass
        // without a line.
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
        // Without a separate accessibility executor the work runs on the model's own, and without
        // a separate frontmost probe it uses the shared one.
        const asio::any_io_executor accessibility = services_.accessibilityExecutor ? services_.accessibilityExecutor
                                                                                    : services_.executor;
        FrontmostApplicationProbe& frontmost = services_.accessibilityFrontmost ? *services_.accessibilityFrontmost
                                                                                : services_.frontmost;
        fieldInsertion_ = std::make_unique<FieldInsertion>(FieldInsertion::Dependencies{
            services_.accessibility, services_.keystroke, frontmost, services_.clock, para_, accessibility,
            services_.executor, services_.clipboard(), services_.pasteFetched, std::move(onRestore),
            static_cast<std::int32_t>(getpid())});
    }
    return *fieldInsertion_;
}

// Commands and shortcuts join the same queue as other inputs. Called while an input is being
// handled, they return before their own is.
void AppModel::run(const AppCommand& command) { feed(CoordinatorInput::command(command)); }

void AppModel::shortcut(HotkeyAction action) { feed(CoordinatorInput::gesture(action)); }

// Lets the coordinator react to the deletion first, then purges with the retention it named. The
// old value is cleared beforehand so that an earlier purge's answer can't be taken for this one.
// If no PurgeRecordings effect has been carried out when feed() returns, the retention from the
// settings is used.
Awaitable<std::size_t> AppModel::deleteAllRecordings(std::shared_ptr<RecordingStore> store) {
    purgeRetention_.reset();
    feed(CoordinatorInput::DeleteAllRecordings{});
    const RetentionPolicy retention = purgeRetention_.value_or(appmodel_detail::retentionFor(store_.settings()));
    const std::size_t deleted = co_await RecordingPurge::run(controller_.get(), retention, std::move(store));
    co_return deleted;
}

// The flag is set before the wait, so no insertion or priming can begin while the running one is
// being closed. If nothing was ever inserted or primed there is nothing to close, and none is
// created.
Awaitable<void> AppModel::closeFieldInsertion() {
    fieldClosed_ = true;
    if (fieldInsertion_) {
        co_await fieldInsertion_->close();
    }
}

Awaitable<void> AppModel::shutdown() {
    tickTimer_->stop();
    // Carrying out the coordinator's ShutdownControllers effect fills controllersShutdown_, which
    // is awaited at the end. If there was no such effect, there is nothing to wait for.
    feed(CoordinatorInput::Shutdown{});
    // The insertion's run borrows the model's picker and inserter on the accessibility thread: it ends before
    // anything that lets the model go.
    co_await closeFieldInsertion();
    if (controllersShutdown_) {
        co_await controllersShutdown_->completion();
    }
}

// Ends the controllers one after another, the replaced ones first and the current one last.
Awaitable<void> AppModel::shutdownControllers() {
    // A replaced controller may still be closing its last take's connection: it ends here too, and waiting for
    // it means none of its tasks is left suspended when the model goes.
    for (const auto& retired : retired_) {
        co_await retired->shutdown();
    }
    co_await controller_->shutdown();
}

// Moves the model's effect callback from the old hub to the new one. The old hub is disconnected
// first, so its later answers no longer reach the coordinator. Null disconnects without a
// successor, and setting the same hub again just renews the callback. The alive check covers a hub
// that outlives the model.
void AppModel::setHub(HubService* hub) {
    if (hub_ && hub_ != hub) {
        hub_->onEffect = nullptr;
    }
    hub_ = hub;
    if (hub_) {
        std::weak_ptr<Alive> alive = alive_;
        hub_->onEffect = [this, alive](const HubEffect& effect) {
            if (alive.lock()) {
                feed(CoordinatorInput::HubAnswer{effect});
            }
        };
    }
}

// Feeds a Refresh, so the coordinator looks again at facts that changed without an input of their
// own, such as the bubble's state.
void AppModel::changed() { feed(CoordinatorInput::Refresh{}); }

// Computed at each call from the bubble's state and the model's clock, so the text is current even
// between ticks. It is empty when the header has no time to show.
std::optional<std::string> AppModel::timerText() const {
    return BubbleHeader::timerText(coordinator_.headerFacts(bubbleFacts(bubble_->state(), bubble_->capReached()),
                                                            services_.clock.nowNanoseconds()));
}

}  // namespace veska
