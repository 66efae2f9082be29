/*
 * Turns an insertion's outcome into the fixed strings that log lines carry. The variant is tried
 * as an `Ax` first, then as a `Refused`, whose reason goes through rawValue(); what is left is a
 * paste.
 */
#include "VeskaInput/Insertion/InsertOutcome.h"

namespace veska {

std::string_view rawValue(InsertOutcome::RefusedReason reason) {
    switch (reason) {
        case InsertOutcome::RefusedReason::secure:
            return "secure";
        case InsertOutcome::RefusedReason::noPostAccess:
            return "no-post-access";
        case InsertOutcome::RefusedReason::focusMoved:
            return "focus-moved";
        case InsertOutcome::RefusedReason::noFocus:
            return "no-focus";
        case InsertOutcome::RefusedReason::keystrokeFailed:
            return "keystroke-failed";
        case InsertOutcome::RefusedReason::invalidText:
            return "invalid-text";
        case InsertOutcome::RefusedReason::notFetched:
            return "not-fetched";
    }
    // Each case returns, so only a value outside the enumerators gets here. With no default label,
    // a compiler can warn when a new reason lacks its string.
    return "no-focus";
}

std::string_view InsertOutcome::reason() const noexcept {
    if (const auto* ax = std::get_if<Ax>(&value)) {
        switch (ax->verdict) {
            case AXInsertVerdict::verified:
                return "ax";
            case AXInsertVerdict::unverifiable:
                return "ax-unverified";
            case AXInsertVerdict::failed:
                return "paste";
            case AXInsertVerdict::keptLess:
                return "field-kept-less";
        }
    }
    if (const auto* refused = std::get_if<Refused>(&value)) {
        return rawValue(refused->reason);
    }
    // Reached by `Paste`, the one alternative not tested above.
    return "paste";
}

}  // namespace veska
