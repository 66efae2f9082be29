#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "VeskaCore/Model/ApiInfo.h"
#include "VeskaCore/Model/ParaResult.h"
#include "VeskaCore/Retention/RetentionPolicy.h"
#include "VeskaCore/StateMachine/TakeStateChange.h"
#include "VeskaCore/Support/Url.h"
#include "VeskaCore/Support/VariantCases.h"
#include "VeskaInput/FinalRouting/TakeOrigin.h"
#include "VeskaUiModel/Bubble/BubbleInput.h"

namespace veska {

// One thing the take coordinator asks its owner to do, in the order given. None answers by itself; those that
// need an answer say which input carries it back.
class CoordinatorEffect : public VariantCases<CoordinatorEffect> {
public:
    // ---- The controller ----
    // Retire the current controller and make one for this server and retention; later effects go to it.
    struct ReplaceController {
        Url server;
        RetentionPolicy retention = RetentionPolicy::untilText;
        friend bool operator==(const ReplaceController&, const ReplaceController&) = default;
    };
    // Start take `take` on the controller; feed StartReturned{take} once the call returns.
    struct StartTake {
        std::uint64_t take = 0;
        std::optional<std::vector<std::string>> langs;
        friend bool operator==(const StartTake&, const StartTake&) = default;
    };
    struct StopTake {
        friend bool operator==(const StopTake&, const StopTake&) = default;
    };
    struct CancelTake {
        friend bool operator==(const CancelTake&, const CancelTake&) = default;
    };
    struct RetryTake {
        friend bool operator==(const RetryTake&, const RetryTake&) = default;
    };
    // Discard the take; with `thenStart`, feed Command(StartTake) with it once the discard returned.
    struct DiscardTake {
        std::optional<TakeOrigin> thenStart;
        friend bool operator==(const DiscardTake&, const DiscardTake&) = default;
    };
    // Give the current controller this retention and delete every recording.
    struct PurgeRecordings {
        RetentionPolicy retention = RetentionPolicy::untilText;
        friend bool operator==(const PurgeRecordings&, const PurgeRecordings&) = default;
    };
    // End every controller made, the retired ones too (their connections closed); the owner's own end waits for
    // it.
    struct ShutdownControllers {
        friend bool operator==(const ShutdownControllers&, const ShutdownControllers&) = default;
    };

    // ---- The capture of take `take` ----
    // Open the microphone and hold what it captures; feed CaptureFirstChunk, CaptureSourceEnded or
    // CaptureStartFailed as they happen.
    struct CaptureStart {
        std::uint64_t take = 0;
        friend bool operator==(const CaptureStart&, const CaptureStart&) = default;
    };
    // Hand what was held, and all that follows, to the controller.
    struct CaptureRelease {
        std::uint64_t take = 0;
        friend bool operator==(const CaptureRelease&, const CaptureRelease&) = default;
    };
    // End the capture at once, dropping what it holds.
    struct CaptureStop {
        friend bool operator==(const CaptureStop&, const CaptureStop&) = default;
    };
    // End the capture once the source handed on what it still held; feed CaptureDrained{take} after.
    struct CaptureStopAfterDrain {
        std::uint64_t take = 0;
        friend bool operator==(const CaptureStopAfterDrain&, const CaptureStopAfterDrain&) = default;
    };

    // ---- The bubble, the log, the store ----
    struct Bubble {
        BubbleInput input;
        friend bool operator==(const Bubble&, const Bubble&) = default;
    };
    // One diagnostic line; the sink keeps it on one line.
    struct Log {
        std::string line;
        friend bool operator==(const Log&, const Log&) = default;
    };
    // A dictation-log entry (its id and wall-clock time are the owner's): it joins the log at once. `when`: the
    // log is written to disk now, or held until WriteHeldEntry (a final on its way to the field: the disk must
    // not delay the insertion, and the insertion, which may wait seconds for paragraphs, must not keep the
    // entry out of the log).
    struct AddEntry {
        enum class When : std::uint8_t { now, held };
        std::string text;
        std::optional<std::string> appName;
        std::optional<std::uint64_t> latencyMs;
        std::vector<std::vector<std::int64_t>> uncertain;
        When when = When::now;
        friend bool operator==(const AddEntry&, const AddEntry&) = default;
    };
    // Write the log to disk if an entry's write was held.
    struct WriteHeldEntry {
        friend bool operator==(const WriteHeldEntry&, const WriteHeldEntry&) = default;
    };
    struct SetApiOutdated {
        ApiInfo notice;
        friend bool operator==(const SetApiOutdated&, const SetApiOutdated&) = default;
    };

    // ---- The final's route ----
    // Offer the final to the hub; feed HubOffered with whether it took it.
    struct OfferToHub {
        std::string takeId;
        std::string text;
        std::vector<std::vector<std::int64_t>> uncertain;
        friend bool operator==(const OfferToHub&, const OfferToHub&) = default;
    };
    // Insert the final into the focused field; feed InsertionFinished{takeId} when it ended.
    struct InsertIntoField {
        std::string takeId;
        std::string text;
        std::vector<std::vector<std::int64_t>> uncertain;
        TakeOrigin origin = TakeOrigin::icon;
        std::optional<std::int32_t> startPid;
        friend bool operator==(const InsertIntoField&, const InsertIntoField&) = default;
    };
    // Wait for the shortcut's keys to come up (polling every pollMs), then feed StartKeysReleased{take}.
    struct WaitForStartKeys {
        std::uint64_t take = 0;
        std::uint64_t pollMs = 0;
        friend bool operator==(const WaitForStartKeys&, const WaitForStartKeys&) = default;
    };
    // Wait for the shortcut's keys to come up (or the wait's limit), then feed FieldKeysReleased{takeId}.
    struct WaitForFieldKeys {
        std::string takeId;
        friend bool operator==(const WaitForFieldKeys&, const WaitForFieldKeys&) = default;
    };
    // Read the application in front; feed StartFocusRead{take} with it.
    struct ReadStartFocus {
        std::uint64_t take = 0;
        friend bool operator==(const ReadStartFocus&, const ReadStartFocus&) = default;
    };
    struct PrimeChromium {
        friend bool operator==(const PrimeChromium&, const PrimeChromium&) = default;
    };
    // The paragraph picker's record of the take: its start, its final, the paragraphs' end.
    struct ParaTakeStarted {
        friend bool operator==(const ParaTakeStarted&, const ParaTakeStarted&) = default;
    };
    struct ParaFinal {
        bool awaited = false;
        friend bool operator==(const ParaFinal&, const ParaFinal&) = default;
    };
    struct ParaEnded {
        ParaResult result;
        friend bool operator==(const ParaEnded&, const ParaEnded&) = default;
    };

    // ---- Observers and views ----
    // Tell the take-change observer.
    struct NotifyTakeChange {
        TakeStateChange change;
        friend bool operator==(const NotifyTakeChange&, const NotifyTakeChange&) = default;
    };
    struct NotifyCaptureStarted {
        friend bool operator==(const NotifyCaptureStarted&, const NotifyCaptureStarted&) = default;
    };
    // Ask for a fresh check of the service's API verdict.
    struct CheckApi {
        friend bool operator==(const CheckApi&, const CheckApi&) = default;
    };
    // Refresh the views: feed Refresh once the effects before this one are carried out.
    struct Refresh {
        friend bool operator==(const Refresh&, const Refresh&) = default;
    };
    struct SetHeader {
        std::string left;
        std::string right;
        friend bool operator==(const SetHeader&, const SetHeader&) = default;
    };
    // The status line: recording or ready.
    struct SetStatus {
        bool recording = false;
        friend bool operator==(const SetStatus&, const SetStatus&) = default;
    };
    // Tell the change observers (the surfaces).
    struct NotifyChanged {
        friend bool operator==(const NotifyChanged&, const NotifyChanged&) = default;
    };
    // Feed Tick once, at monotonic time `dueNs`; an earlier RunTick not yet fed is dropped.
    struct RunTick {
        std::uint64_t dueNs = 0;
        friend bool operator==(const RunTick&, const RunTick&) = default;
    };
    // Drop the RunTick not yet fed: nothing on screen moves with time.
    struct StopTick {
        friend bool operator==(const StopTick&, const StopTick&) = default;
    };
    struct OpenUrl {
        std::string url;
        friend bool operator==(const OpenUrl&, const OpenUrl&) = default;
    };
    struct CopyText {
        std::string text;
        friend bool operator==(const CopyText&, const CopyText&) = default;
    };

    using Case = std::variant<ReplaceController, StartTake, StopTake, CancelTake, RetryTake, DiscardTake,
                              PurgeRecordings, ShutdownControllers, CaptureStart, CaptureRelease, CaptureStop,
                              CaptureStopAfterDrain, Bubble, Log, AddEntry, WriteHeldEntry, SetApiOutdated, OfferToHub,
                              InsertIntoField, WaitForStartKeys, WaitForFieldKeys, ReadStartFocus, PrimeChromium,
                              ParaTakeStarted, ParaFinal, ParaEnded, NotifyTakeChange, NotifyCaptureStarted, CheckApi,
                              Refresh, SetHeader, SetStatus, NotifyChanged, RunTick, StopTick, OpenUrl, CopyText>;

    template <class T>
    requires std::is_constructible_v<Case, T&&> CoordinatorEffect(T&& value) : value_(std::forward<T>(value)) {}

    static CoordinatorEffect bubble(BubbleInput input) { return Bubble{std::move(input)}; }
    static CoordinatorEffect log(std::string line) { return Log{std::move(line)}; }

    const Case& value() const { return value_; }

    friend bool operator==(const CoordinatorEffect&, const CoordinatorEffect&) = default;

private:
    Case value_;
};

}  // namespace veska
