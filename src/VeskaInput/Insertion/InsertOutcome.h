#pragma once

#include <string_view>
#include <variant>

#include "VeskaInput/Insertion/AXInsertVerdict.h"

namespace veska {

// What one insertion of a final text did: set through the accessibility interface with a verdict, refused with
// a reason (nothing was written or typed), or pasted with a synthesised keystroke.
struct InsertOutcome {
    // invalidText: the text handed over was not valid UTF-8; nothing was asked of the desktop.
    enum class RefusedReason { secure, noPostAccess, focusMoved, noFocus, invalidText };

    struct Ax {
        AXInsertVerdict verdict;
        friend bool operator==(const Ax&, const Ax&) = default;
    };
    struct Refused {
        RefusedReason reason;
        friend bool operator==(const Refused&, const Refused&) = default;
    };
    struct Paste {
        friend bool operator==(const Paste&, const Paste&) = default;
    };

    std::variant<Ax, Refused, Paste> value;

    static InsertOutcome ax(AXInsertVerdict verdict) { return {Ax{verdict}}; }
    static InsertOutcome refused(RefusedReason reason) { return {Refused{reason}}; }
    static InsertOutcome paste() { return {Paste{}}; }

    // Every outcome except a refusal.
    bool inserted() const noexcept { return !std::holds_alternative<Refused>(value); }
    // The short text of log lines: "ax", "ax-unverified", "paste" (also for a failed set, which was pasted), or
    // the refusal's raw value.
    std::string_view reason() const noexcept;

    friend bool operator==(const InsertOutcome&, const InsertOutcome&) = default;
};

// "secure", "no-post-access", "focus-moved", "no-focus", "invalid-text".
std::string_view rawValue(InsertOutcome::RefusedReason reason);

}  // namespace veska
