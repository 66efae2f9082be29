#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VeskaApp/Coordinator/BubbleHeader.h"
#include "VeskaApp/Coordinator/TakeCoordinator.h"
#include "VeskaApp/Coordinator/TickTimer.h"
#include "VeskaCore/Controller/CaptureSession.h"
#include "VeskaCore/Controller/VeskaTakeController.h"
#include "VeskaCore/Platform/VeskaAudioSource.h"
#include "VeskaCore/Runtime/Awaitable.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/StateMachine/TakeState.h"
#include "VeskaCore/StateMachine/TakeStateChange.h"
#include "VeskaCore/Support/Url.h"
#include "VeskaCore/Transport/VeskaClock.h"
#include "VeskaInput/FinalInsert/FieldInsertion.h"
#include "VeskaInput/FinalRouting/TakeOrigin.h"
#include "VeskaInput/Hotkey/HotkeyAction.h"
#include "VeskaInput/Insertion/TextInserter.h"
#include "VeskaInput/ParaWait/ParaPicker.h"
#include "VeskaInput/Platform/AccessibilityLayer.h"
#include "VeskaInput/Platform/ClipboardStore.h"
#include "VeskaInput/Platform/FrontmostApplicationProbe.h"
#include "VeskaInput/Platform/PasteKeystroke.h"
#include "VeskaInput/Platform/ShortcutKeys.h"
#include "VeskaUI/AppStore/AppStore.h"
#include "VeskaUI/Bubble/BubbleStore.h"
#include "VeskaUiModel/Bubble/BubbleEffect.h"
#include "VeskaUiModel/Dictation/DictationEntry.h"
#include "VeskaUiModel/MicControl/AppCommand.h"

namespace veska {

class HubEffect;
class HubService;

// The take coordinator's executor: feeds TakeCoordinator its inputs (the controller's changes, the capture's news,
// the shortcut's gestures and the commands, the hub's answers, the keys' release, the focus probe's reading, an
// insertion's end, the tick) with the facts of the moment and carries out the effects it returns, in order. It
// decides nothing itself: whatever the machine asks back comes in again as an input, queued behind the step
// being carried out.
//
// Thread: the model, its machine, the bubble and the tick run on the main executor (the Qt GUI thread). The
// controllers run on the I/O executor (TakeControllerFactory): every call to one is awaited in a task of its
// own, and its changes arrive through its event stream, drained on the main executor. The microphone's audio
// goes from the capture executor straight to the controller, never through this thread; the capture's
// events come here posted. A final's insertion into the focused field (and the Chromium prime) runs as one task
// on the accessibility executor (FieldInsertion); its result comes back here. Every monotonic time comes from
// `Services::clock`.
// Ownership: the model owns the controller, the bubble store, the capture and the field insertion; the platform
// services in `Services` are borrowed and must outlive it. An insertion under way borrows the model's field
// insertion and those services from the accessibility thread: the owner awaits shutdown() or
// closeFieldInsertion() before it destroys the model or a service.
// Nothing here throws to its callers; failures end in the bubble or in a diagnostic line.
class AppModel {
public:
    using AudioFactory = std::function<std::shared_ptr<VeskaAudioSource>()>;
    using ControllerFactory =
        std::function<std::unique_ptr<VeskaTakeController>(const Url& server, RetentionPolicy retention)>;
    using LogSink = std::function<void(const std::string&)>;

    struct Services {
        asio::any_io_executor executor;
        VeskaClock& clock;
        FrontmostApplicationProbe& frontmost;
        AccessibilityLayer& accessibility;
        PasteKeystroke& keystroke;
        // Makes the clipboard store of the inserter (called once, on first use of the inserter).
        std::function<std::unique_ptr<ClipboardStore>()> clipboard;
        // Whether the target fetched our transient paste text (none: the restore waits its plain delay).
        std::function<bool()> pasteFetched;
        // Whether the accessibility layer can be used at all (the focus probe's trust).
        std::function<bool()> accessibilityTrusted;
        // Writes the text to the clipboard for the bubble's copy effect.
        std::function<void(const std::string&)> copyText;
        // Opens a URL with the desktop's handler.
        std::function<void(const std::string&)> openURL;
        // The shortcut's keys: while they are down the take's start focus, the final's focus probe and its
        // insertion wait for their release (KeyboardRelease). Null: never down.
        ShortcutKeys* shortcutKeys = nullptr;
        // Where the microphone is opened and read, and its audio handed to the controller: the controller's I/O
        // executor. None: the main executor.
        asio::any_io_executor capture = {};
        // The accessibility thread's executor: a final's insertion runs there as one task (FieldInsertion).
        // Empty: on `executor`.
        asio::any_io_executor accessibilityExecutor = {};
        // The frontmost probe that task asks (an X11 connection serves one thread). Null: `frontmost`.
        FrontmostApplicationProbe* accessibilityFrontmost = nullptr;
        // Makes the tick's timer, armed on `clock` (called once, by the constructor). Empty: a QtTickTimer.
        std::function<std::unique_ptr<TickTimer>(VeskaClock&)> tickTimer = {};
    };

    // `speechGate`: skipped where the audio is the self-test's recording (see TakeCoordinator).
    AppModel(AppStore& store, std::optional<Url> serverOverride, AudioFactory audioFactory,
             TakeCoordinator::SpeechGate speechGate, Services services, ControllerFactory controllerFactory);
    ~AppModel();
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // Subscribes to the controller and lets the tick run (see needsTick). Called once.
    Awaitable<void> begin();

    void run(const AppCommand& command);
    void shortcut(HotkeyAction action);
    // Ends a field insertion under way (closeFieldInsertion()) and every controller it made, the replaced ones
    // too (closes their connections); the model is unusable afterwards.
    Awaitable<void> shutdown();
    // Ends the field insertion and Chromium prime under way (their waits cancelled, a call into the layer let
    // finish) and suspends until nothing runs on the accessibility thread for the model; later finals go
    // uninserted. For a quit: after it the model may be destroyed while its event loop no longer runs.
    Awaitable<void> closeFieldInsertion();
    // Deletes every recording in `store` (the one the controllers save through) after the current take has
    // been given the settings' retention; returns how many went (see RecordingPurge).
    Awaitable<std::size_t> deleteAllRecordings(std::shared_ptr<RecordingStore> store);

    // Applies one change of the current controller's take, at once. The model's own subscription calls it;
    // changes of a replaced controller never get here.
    void apply(const TakeStateChange& change);

    // Refreshes the views: the header, the status line, the observers, the tick.
    void changed();
    std::optional<std::string> timerText() const;

    BubbleStore& bubble() { return *bubble_; }
    AppStore& store() { return store_; }
    const TakeState& takeState() const { return coordinator_.takeState(); }
    bool starting() const { return coordinator_.starting(); }
    // The microphone feeds the take as the user sees it (live, or waiting for the service unstopped): the
    // shortcut's next press stops it.
    bool capturing() const { return coordinator_.capturing(); }
    // The insertion's inserter, for restoreClipboardNow() at quit (GUI thread).
    TextInserter& inserter();
    std::optional<std::uint64_t> lastFinalLatency() const { return coordinator_.lastFinalLatency(); }

    std::vector<std::function<void()>> onChange;
    std::function<void(const TakeStateChange&)> onTakeChange;
    // Told when the first chunk of a take's capture arrives (the benchmark watches it); may be empty.
    std::function<void()> onCaptureStarted;
    LogSink log = [](const std::string&) {};
    // Told at each take start that passes the API gate, so a stale verdict on the service's API gets checked; may
    // be empty.
    std::function<void()> checkApiAtTakeStart;
    // Asked once per take failure, as the change comes in: whether the controller's own failure reporter already
    // logged its cause (a start message that could not be written); the answer goes to the machine with the
    // change, so the failure gets no second line. Empty: never.
    std::function<bool()> failureAlreadyLogged;

    static bool isLive(const TakeState& state) { return TakeCoordinator::isLive(state); }
    // Whether anything on screen moves with time (TakeCoordinator::needsTick). The tick runs only then, so an idle
    // program sleeps, and only as often as what it shows can change (TakeCoordinator::nextTickNs): at each whole
    // second of a live take, every 0.1 s while the bubble fades.
    static bool needsTick(const TakeState& take, const BubbleState& bubble);
    bool ticking() const { return tickTimer_->active(); }

    // The local editor hub, tried first for every final; setting it installs the handler of its answers
    // (borrowed: the hub must outlive the model or be set back to null first). Null: no hub route.
    void setHub(HubService* hub);
    HubService* hub() const { return hub_; }

private:
    struct Alive {};

    static CoordinatorFacts::Bubble bubbleFacts(const BubbleState& state, bool capReached);
    // Feeds one input; an input fed while a step's effects are carried out waits for them.
    void feed(CoordinatorInput input);
    CoordinatorFacts facts(const CoordinatorInput& input) const;
    void carryOut(const CoordinatorEffect& effect);
    void makeController();
    Awaitable<void> subscribe();
    Awaitable<void> drainEvents(std::shared_ptr<AsyncStream<TakeStateChange>> events, std::weak_ptr<Alive> alive,
                                std::uint64_t controllerSerial);
    Awaitable<void> startTask(VeskaTakeController* controller, std::uint64_t take,
                              std::optional<std::vector<std::string>> langs, bool subscribeFirst,
                              std::weak_ptr<Alive> alive);
    // Runs `call` on the current controller unless it was replaced or the model is gone first.
    void spawnOnController(Awaitable<void> (VeskaTakeController::*call)());
    Awaitable<void> drainTask(std::uint64_t take, std::weak_ptr<Alive> alive);
    Awaitable<void> discardTask(std::optional<TakeOrigin> thenStart, std::weak_ptr<Alive> alive);
    Awaitable<void> startKeysTask(std::uint64_t take, std::uint64_t pollMs, std::weak_ptr<Alive> alive);
    Awaitable<void> fieldKeysTask(std::string takeId, std::weak_ptr<Alive> alive);
    // Made on first use, on the main executor.
    FieldInsertion& fieldInsertion();
    // Starts the insertion on the accessibility executor at once and a task here that hears its end.
    void startInsertion(const CoordinatorEffect::InsertIntoField& insertion);
    Awaitable<void> fieldTask(std::string takeId, FieldInsertion::Started started, std::weak_ptr<Alive> alive);
    Awaitable<void> primeTask(std::weak_ptr<Alive> alive);
    // Ends every controller made, the retired ones too (the machine's ShutdownControllers).
    Awaitable<void> shutdownControllers();
    void spawn(Awaitable<void> body);

    AppStore& store_;
    std::optional<Url> serverOverride_;
    AudioFactory audioFactory_;
    Services services_;
    ControllerFactory controllerFactory_;
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();

    std::unique_ptr<BubbleStore> bubble_;
    // Replaced controllers are kept until the process ends: a task may still await one of them.
    std::vector<std::unique_ptr<VeskaTakeController>> retired_;
    std::unique_ptr<VeskaTakeController> controller_;
    // Raised with each new controller: a subscription drains only the controller it was made for.
    std::uint64_t controllerSerial_ = 0;
    // The serial of the controller whose stream is subscribed.
    std::uint64_t subscribedSerial_ = 0;
    std::optional<Task> eventsTask_;
    TakeCoordinator coordinator_;
    std::deque<CoordinatorInput> inputs_;
    bool feeding_ = false;
    CaptureSession capture_;
    // The take whose capture runs, and that capture's generation.
    std::uint64_t captureTake_ = 0;
    std::uint64_t captureGeneration_ = 0;
    std::unique_ptr<TickTimer> tickTimer_;
    ParaPicker para_;
    std::unique_ptr<FieldInsertion> fieldInsertion_;
    // Set by closeFieldInsertion(): an insertion's empty end goes to no one, and no new one starts.
    bool fieldClosed_ = false;
    // The controllers' shutdown the machine asked for; shutdown() waits for it.
    std::optional<Task> controllersShutdown_;
    // The retention a delete-all gives the controller (the machine's PurgeRecordings).
    std::optional<RetentionPolicy> purgeRetention_;
    HubService* hub_ = nullptr;
};

}  // namespace veska
