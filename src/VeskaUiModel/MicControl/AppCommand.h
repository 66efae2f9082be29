#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "VeskaCore/Support/VariantCases.h"
#include "VeskaInput/FinalRouting/TakeOrigin.h"

namespace veska {

// What a trigger (the microphone, a tray click, a shortcut) asks the take coordinator to do. A plain value.
class AppCommand : public VariantCases<AppCommand> {
public:
    struct StartTake {
        TakeOrigin origin = TakeOrigin::icon;
        friend bool operator==(const StartTake&, const StartTake&) = default;
    };
    // Stop recording and wait for the final text.
    struct StopTake {
        friend bool operator==(const StopTake&, const StopTake&) = default;
    };
    struct CancelTake {
        friend bool operator==(const CancelTake&, const CancelTake&) = default;
    };
    // A trigger while a take waits for its text: the bubble offers to discard it and start anew; no take starts.
    struct OfferDiscardAndStartNew {
        friend bool operator==(const OfferDiscardAndStartNew&, const OfferDiscardAndStartNew&) = default;
    };

    using Case = std::variant<StartTake, StopTake, CancelTake, OfferDiscardAndStartNew>;

    template <class T>
    requires std::is_constructible_v<Case, T&&> AppCommand(T&& value) : value_(std::forward<T>(value)) {}

    static AppCommand startTake(TakeOrigin origin) { return StartTake{origin}; }
    static AppCommand stopTake() { return StopTake{}; }
    static AppCommand cancelTake() { return CancelTake{}; }
    static AppCommand offerDiscardAndStartNew() { return OfferDiscardAndStartNew{}; }

    const Case& value() const { return value_; }

    friend bool operator==(const AppCommand&, const AppCommand&) = default;

private:
    Case value_;
};

}  // namespace veska
