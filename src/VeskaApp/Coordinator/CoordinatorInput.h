#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "VeskaCore/Audio/SpeechMeter.h"
#include "VeskaCore/Model/ApiInfo.h"
#include "VeskaCore/Retention/RetentionPolicy.h"
#include "VeskaCore/StateMachine/TakeStateChange.h"
#include "VeskaCore/Support/Url.h"
#include "VeskaCore/Support/VariantCases.h"
#include "VeskaHub/Hub/HubEffect.h"
#include "VeskaInput/FinalRouting/FocusRouting.h"
#include "VeskaInput/FinalRouting/TakeOrigin.h"
#include "VeskaInput/Hotkey/HotkeyAction.h"
#include "VeskaInput/Insertion/InsertOutcome.h"
#include "VeskaUiModel/Bubble/BubbleEffect.h"
#include "VeskaUiModel/MicControl/AppCommand.h"

namespace veska {

// What the take coordinator reads of the world at the moment of an input: the settings, the bubble, the keys.
// Its owner gathers them before each input; the coordinator never asks for more.
struct CoordinatorFacts {
    explicit CoordinatorFacts(Url settingsServer) : server(std::move(settingsServer)) {}

    // The service's notice that this client is outdated, as the store holds it.
    std::optional<ApiInfo> apiOutdated;
    // The server and retention the settings call for now; a start with others replaces the controller.
    Url server;
    RetentionPolicy retention = RetentionPolicy::untilText;
    std::optional<std::vector<std::string>> startLangs;
    // Whether an editor hub could take a final now (one of its servers is open).
    bool hubPresent = false;
    bool insertIntoFocusedField = false;
    bool accessibilityTrusted = false;
    // Whether a key of the shortcut is down now.
    bool shortcutKeysDown = false;
    // What the bubble shows now.
    struct Bubble {
        // A final, as it came, copied or inserted.
        bool showsFinal = false;
        // Copied, inserted and fading, or the no-text note: it hides itself as time passes.
        bool hidesByItself = false;
        // A card that counts down to its retry.
        bool countsDownToRetry = false;
        bool capReached = false;
        friend bool operator==(const Bubble&, const Bubble&) = default;
    } bubble;
};

// One thing that happened, as the take coordinator's owner feeds it: a gesture or command, a change the take
// controller published, news from the capture, the hub, the keys, the focus probe or an insertion, a tick, or
// the answer to an effect that asked for one.
class CoordinatorInput : public VariantCases<CoordinatorInput> {
public:
    // The tick may run from now on (the subscription to the controller is in place).
    struct Begin {
        friend bool operator==(const Begin&, const Begin&) = default;
    };
    struct Gesture {
        HotkeyAction action;
        friend bool operator==(const Gesture&, const Gesture&) = default;
    };
    struct Command {
        AppCommand command;
        friend bool operator==(const Command&, const Command&) = default;
    };
    // A change of the current controller's take. A Completed change comes with the capture's speech verdict and
    // a fresh id to name its final by.
    struct TakeChanged {
        TakeStateChange change;
        SpeechVerdict speech;
        std::string freshTakeId;
        // For a Failed change: the controller's failure reporter already wrote its cause to the log.
        bool failureAlreadyLogged = false;
        friend bool operator==(const TakeChanged&, const TakeChanged&) = default;
    };
    // The controller's start of take `take` returned (its first connection attempt ended); every change it
    // published before has been fed.
    struct StartReturned {
        std::uint64_t take = 0;
        friend bool operator==(const StartReturned&, const StartReturned&) = default;
    };
    // The capture of take `take` delivered its first chunk.
    struct CaptureFirstChunk {
        std::uint64_t take = 0;
        friend bool operator==(const CaptureFirstChunk&, const CaptureFirstChunk&) = default;
    };
    // The capture's source ended its stream by itself (the microphone went away).
    struct CaptureSourceEnded {
        std::uint64_t take = 0;
        friend bool operator==(const CaptureSourceEnded&, const CaptureSourceEnded&) = default;
    };
    // No source could be opened for the capture.
    struct CaptureStartFailed {
        std::uint64_t take = 0;
        friend bool operator==(const CaptureStartFailed&, const CaptureStartFailed&) = default;
    };
    // A stopAfterDrain asked for take `take` ended (drained, overdue, or cut short by a newer capture).
    struct CaptureDrained {
        std::uint64_t take = 0;
        friend bool operator==(const CaptureDrained&, const CaptureDrained&) = default;
    };
    // What the bubble asked for (a button, a click).
    struct BubbleEffects {
        std::vector<BubbleEffect> effects;
        friend bool operator==(const BubbleEffects&, const BubbleEffects&) = default;
    };
    struct HubAnswer {
        HubEffect effect;
        friend bool operator==(const HubAnswer&, const HubAnswer&) = default;
    };
    // Whether the hub took the final it was offered.
    struct HubOffered {
        std::string takeId;
        bool accepted = false;
        friend bool operator==(const HubOffered&, const HubOffered&) = default;
    };
    // The shortcut's keys came up after the start press of take `take`.
    struct StartKeysReleased {
        std::uint64_t take = 0;
        friend bool operator==(const StartKeysReleased&, const StartKeysReleased&) = default;
    };
    // The keys that held the final `takeId` back from the field came up, or their wait gave up.
    struct FieldKeysReleased {
        std::string takeId;
        bool released = true;
        friend bool operator==(const FieldKeysReleased&, const FieldKeysReleased&) = default;
    };
    // The application in front, read as take `take`'s start focus.
    struct StartFocusRead {
        std::uint64_t take = 0;
        std::optional<std::int32_t> pid;
        std::optional<std::string> appName;
        friend bool operator==(const StartFocusRead&, const StartFocusRead&) = default;
    };
    // The insertion of final `takeId` into the field ended.
    struct InsertionFinished {
        std::string takeId;
        std::optional<InsertOutcome> outcome;
        FocusRouting::BlindPaste blind = FocusRouting::BlindPaste::notBubbleRoute;
        bool lastSetUnconfirmed = false;
        friend bool operator==(const InsertionFinished&, const InsertionFinished&) = default;
    };
    struct Tick {
        friend bool operator==(const Tick&, const Tick&) = default;
    };
    // The answer to a Refresh effect, fed once the effects before it are carried out.
    struct Refresh {
        friend bool operator==(const Refresh&, const Refresh&) = default;
    };
    // Every recording goes: the current controller takes the settings' retention first.
    struct DeleteAllRecordings {
        friend bool operator==(const DeleteAllRecordings&, const DeleteAllRecordings&) = default;
    };
    struct Shutdown {
        friend bool operator==(const Shutdown&, const Shutdown&) = default;
    };

    using Case = std::variant<Begin, Gesture, Command, TakeChanged, StartReturned, CaptureFirstChunk,
                              CaptureSourceEnded, CaptureStartFailed, CaptureDrained, BubbleEffects, HubAnswer,
                              HubOffered, StartKeysReleased, FieldKeysReleased, StartFocusRead, InsertionFinished, Tick,
                              Refresh, DeleteAllRecordings, Shutdown>;

    template <class T>
    requires std::is_constructible_v<Case, T&&> CoordinatorInput(T&& value) : value_(std::forward<T>(value)) {}

    static CoordinatorInput gesture(HotkeyAction action) { return Gesture{action}; }
    static CoordinatorInput command(AppCommand command) { return Command{std::move(command)}; }
    static CoordinatorInput takeChanged(TakeStateChange change, SpeechVerdict speech = {},
                                        std::string freshTakeId = {}) {
        return TakeChanged{std::move(change), std::move(speech), std::move(freshTakeId), false};
    }

    const Case& value() const { return value_; }

private:
    Case value_;
};

}  // namespace veska
