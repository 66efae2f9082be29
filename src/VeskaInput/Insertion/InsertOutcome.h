#pragma once

#include <string_view>
#include <variant>

#include "VeskaInput/Insertion/AXInsertVerdict.h"

namespace veska {

// What one insertion of a final text did: set through the accessibility interface with a verdict, refused with
// a reason (nothing was written or typed, or nothing landed), or pasted with a synthesised keystroke. A set whose field
// proved to keep less than (or other than) the text is `ax(keptLess)`: not inserted, the field keeps what it took.
struct InsertOutcome {
    // invalidText: the text handed over was not valid UTF-8; nothing was asked of the desktop.
    // notFetched: a terminal got its paste keystroke but never asked for the text, so nothing landed.
    enum class RefusedReason { secure, noPostAccess, focusMoved, noFocus, keystrokeFailed, invalidText, notFetched };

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

    // Every outcome except a refusal and a field that kept less than the text.
    bool inserted() const noexcept {
        return !std::holds_alternative<Refused>(value) && *this != ax(AXInsertVerdict::keptLess);
    }
    // The short text of log lines: "ax", "ax-unverified", "paste" (also for a failed set, which was pasted),
    // "field-kept-less", or the refusal's raw value.
    std::string_view reason() const noexcept;

    friend bool operator==(const InsertOutcome&, const InsertOutcome&) = default;
};

// "secure", "no-post-access", "focus-moved", "no-focus", "keystroke-failed", "invalid-text", "not-fetched".
std::string_view rawValue(InsertOutcome::RefusedReason reason);

}  // namespace veska
