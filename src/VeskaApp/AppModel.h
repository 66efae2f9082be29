#pragma once

#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VeskaApp/BubbleHeader.h"
#include "VeskaApp/CaptureSession.h"
#include "VeskaCore/Controller/VeskaTakeController.h"
#include "VeskaCore/Platform/VeskaAudioSource.h"
#include "VeskaCore/Runtime/Awaitable.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/StateMachine/TakeState.h"
#include "VeskaCore/StateMachine/TakeStateChange.h"
#include "VeskaCore/Support/Url.h"
#include "VeskaCore/Transport/VeskaClock.h"
#include "VeskaInput/ChromeAX/ChromeAccessibility.h"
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
#include "VeskaUI/Panel/FloatingPanel.h"
#include "VeskaUiModel/Bubble/BubbleEffect.h"
#include "VeskaUiModel/MicControl/AppCommand.h"

namespace veska {

class HubEffect;
class HubService;

// The take coordinator: turns shortcut gestures and commands into take operations (start, stop, cancel,
// shutdown, delete-all), and applies each change the take controller publishes: to the bubble, to the capture,
// to the final's route. The capture (CaptureSession), the final's route (FinalRouter) and the bubble's header
// texts (BubbleHeader) are pieces of their own that this drives.
//
// Thread: everything runs on the main executor (the Qt GUI thread); every call to the controller (an actor on
// the I/O executor) is awaited. The microphone's audio goes from the capture executor straight to the
// controller, never through this thread; the capture's events come here posted. Applying a
// change asks the controller nothing: a change carries what it needs. Every monotonic time comes from
// `Services::clock`.
// Ownership: the model owns the controller, the bubble store, the capture, the inserter and the Chromium
// primer; the platform services in `Services` are borrowed and must outlive it.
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
    };

    AppModel(AppStore& store, std::optional<Url> serverOverride, AudioFactory audioFactory, bool usesTestAudio,
             Services services, ControllerFactory controllerFactory);
    ~AppModel();
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // Subscribes to the controller and lets the 0.1 s tick run (see needsTick). Called once.
    Awaitable<void> begin();

    void run(const AppCommand& command);
    void shortcut(HotkeyAction action);
    Awaitable<void> startTake(TakeOrigin origin);
    Awaitable<void> stopTake();
    Awaitable<void> cancelTake();
    // Ends every controller it made, the replaced ones too (closes their connections); the model is unusable
    // afterwards.
    Awaitable<void> shutdown();
    // Deletes every recording in `store` (the one the controllers save through) after the current take has
    // been given the settings' retention; returns how many went (see RecordingPurge).
    Awaitable<std::size_t> deleteAllRecordings(std::shared_ptr<RecordingStore> store);

    // Applies one change of the current controller's take, at once: the event switch. The model's own
    // subscription calls it; changes of a replaced controller never get here.
    void apply(const TakeStateChange& change);

    void changed();
    std::optional<std::string> timerText() const;

    BubbleStore& bubble() { return *bubble_; }
    AppStore& store() { return store_; }
    const TakeState& takeState() const { return takeState_; }
    bool starting() const { return startsPending_ > 0; }
    TextInserter& inserter();
    ChromeAccessibility& chromeAX();
    std::optional<std::uint64_t> lastFinalLatency() const { return lastFinalLatency_; }

    std::vector<std::function<void()>> onChange;
    std::function<void(const TakeStateChange&)> onTakeChange;
    // Told when the first chunk of a take's capture arrives (the benchmark watches it); may be empty.
    std::function<void()> onCaptureStarted;
    LogSink log = [](const std::string&) {};
    // Told at each take start that passes the API gate, so a stale verdict on the service's API gets checked; may
    // be empty.
    std::function<void()> checkApiAtTakeStart;
    // Asked once per take failure: whether the controller's own failure reporter already logged its cause (a
    // start message that could not be written), so the failure gets no second line. Empty: never.
    std::function<bool()> failureAlreadyLogged;

    static bool isLive(const TakeState& state);
    // Whether anything on screen moves with time: the live take's elapsed time, a bubble that hides itself
    // (copied, inserted and fading, no text) or a card that counts down to its retry. The 0.1 s tick runs only
    // then, so an idle program sleeps.
    static bool needsTick(const TakeState& take, const BubbleState& bubble);
    bool ticking() const { return tickTimer_.isActive(); }

    // The local editor hub, tried first for every final; setting it installs the handler of its answers
    // (borrowed: the hub must outlive the model or be set back to null first). Null: no hub route.
    void setHub(HubService* hub);
    HubService* hub() const { return hub_; }

private:
    struct Alive {};

    void makeController();
    Awaitable<void> subscribe();
    Awaitable<void> refreshControllerIfNeeded();
    Awaitable<void> drainEvents(std::shared_ptr<AsyncStream<TakeStateChange>> events, std::weak_ptr<Alive> alive,
                                std::uint64_t controllerSerial);
    Awaitable<void> sourceEnded(VeskaTakeController* controller);
    bool shortcutKeysDown() const;
    // Reads the application in front as the current take's start focus, once per take.
    void takeStartFocus();
    Awaitable<void> startFocusAfterRelease(std::uint64_t takeSerial, std::weak_ptr<Alive> alive);
    // How often the start focus's wait asks whether the start press is still down.
    static constexpr std::uint64_t startFocusPollMs = 50;
    Awaitable<void> fieldTask(std::string text, std::vector<std::vector<std::int64_t>> uncertain, TakeOrigin origin,
                              std::optional<std::int32_t> startPid, std::string takeId,
                              std::optional<std::uint64_t> latency, std::weak_ptr<Alive> alive);
    // Adds the dictation-log entry held back during a field insertion, if one is held.
    void saveHeldEntry();
    void finished(const std::string& text, const std::vector<std::vector<std::int64_t>>& uncertain);
    void hubEffect(const HubEffect& effect);
    // One diagnostic line for a take that fails, parks waiting or retries by itself; never dictated text.
    void logTakeChange(const TakeStateChange& change);
    void perform(const std::vector<BubbleEffect>& effects);
    void markStopped();
    // Stops the capture and tells the bubble, whose status depends on it.
    void endCapture();
    // A take that turns live with no microphone feeding it (a replay after Retry, a waiting take's own retry)
    // would record nothing for ever: it is stopped at once, so what it holds is sent.
    void stopIfLiveWithoutCapture(const TakeState& state);
    void updateHeader();
    BubbleHeader::Facts headerFacts() const;
    std::uint64_t millisecondsSince(std::uint64_t startNs) const;
    void tick();
    // Starts or stops the tick as needsTick says, once begin() has run and until shutdown().
    void updateTick();
    void spawn(Awaitable<void> body);

    AppStore& store_;
    std::optional<Url> serverOverride_;
    AudioFactory audioFactory_;
    bool usesTestAudio_;
    Services services_;
    ControllerFactory controllerFactory_;
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();

    std::unique_ptr<BubbleStore> bubble_;
    // Replaced controllers are kept until the process ends: a task may still await one of them.
    std::vector<std::unique_ptr<VeskaTakeController>> retired_;
    std::unique_ptr<VeskaTakeController> controller_;
    // Raised with each new controller: a subscription drains only the controller it was made for.
    std::uint64_t controllerSerial_ = 0;
    Url controllerServer_;
    RetentionPolicy controllerRetention_ = RetentionPolicy::untilText;
    std::optional<Task> eventsTask_;
    TakeState takeState_ = TakeState::idle();
    CaptureSession capture_;
    std::uint32_t startsPending_ = 0;
    QTimer tickTimer_;
    bool tickAllowed_ = false;
    std::unique_ptr<TextInserter> inserter_;
    std::unique_ptr<ChromeAccessibility> chromeAX_;
    TakeOrigin origin_ = TakeOrigin::icon;
    // Monotonic, from services_.clock.
    std::optional<std::uint64_t> captureStartedAtNs_;
    std::uint64_t captureDurationMs_ = 0;
    std::optional<std::uint64_t> stoppedAtNs_;
    // The current take was asked to stop (by the user, its source's end, or for lack of capture).
    bool stopGiven_ = false;
    // Raised at each take start: a start focus read late belongs only to the take it was asked for.
    std::uint64_t takeSerial_ = 0;
    // The start focus is read once the shortcut's keys are up (its grab makes toolkits hide their focus), or
    // when the final comes first.
    bool startFocusTaken_ = false;
    std::optional<std::int32_t> startPid_;
    std::optional<std::string> startAppName_;
    std::optional<std::string> language_;
    std::optional<std::string> bubbleTakeId_;
    ParaPicker para_;
    std::optional<std::uint64_t> lastFinalLatency_;
    // Set while a final's insertion holds back the refresh that its completion made (see apply()); any
    // changed() clears it.
    bool changeHeldForField_ = false;
    // The panels' frames, held from the routing of a final to the field until it is in or waits for the keys; a
    // paragraph wait keeps them only as long as their hold allows.
    std::optional<FloatingPanel::FrameHold> framesHeldForField_;
    // The final's log entry while its text goes into the field (saved after, so the disk never delays the
    // insertion); held here rather than by the insertion's task, so a quit meanwhile still saves it.
    std::optional<DictationEntry> entryAfterInsertion_;
    HubService* hub_ = nullptr;
};

}  // namespace veska
