/*
 * Decides whether an insertion took effect by comparing probes of the field from before and after
 * it. The judge tries the character count first, then the caret, and falls back on whether
 * anything moved at all. It does not itself return keptLess; keptOtherThan separately works out
 * how much text the field kept.
 */
#include "VeskaInput/Insertion/AXInsertVerdict.h"

namespace veska {

std::string_view rawValue(AXInsertVerdict verdict) {
    switch (verdict) {
        case AXInsertVerdict::verified:
            return "verified";
        case AXInsertVerdict::failed:
            return "failed";
        case AXInsertVerdict::unverifiable:
            return "unverifiable";
        case AXInsertVerdict::keptLess:
            return "kept-less";
    }
    return "unverifiable";
}

AXInsertVerdict AXInsertJudge::judge(const AXTextProbe& before, const AXTextProbe& after, std::int64_t n,
                                     bool paragraphs) {
    bool evidence = false;
    if (before.count && after.count && before.length) {
        // With 100 characters, 5 of them selected, and n = 12, a count of 107 (a change of 12 - 5)
        // verifies.
        evidence = true;
        // A replaced selection exactly as long as the text leaves the count unchanged: no decision here.
        if (*before.length != n && *after.count - *before.count == n - *before.length) {
            return AXInsertVerdict::verified;
        }
    }
    const bool caretData = before.location && after.location && after.length;
    if (caretData) {
        evidence = true;
        // The caret must stand right behind the text with nothing selected: from location 20 with
        // n = 12, at 32.
        if (*after.location == *before.location + n && *after.length == 0) {
            return AXInsertVerdict::verified;
        }
        if (!paragraphs) {
            return AXInsertVerdict::failed;
        }
    }
    if (!paragraphs) {
        return evidence ? AXInsertVerdict::failed : AXInsertVerdict::unverifiable;
    }
    // With paragraphs a mismatch alone doesn't mean failure: a count or caret that moved by
    // another amount leaves the result open, and only a field that shows no change is judged
    // failed.
    const bool changed = (before.count && after.count && *before.count != *after.count) ||
                         (before.location && after.location && *before.location != *after.location);
    if (changed) {
        return AXInsertVerdict::unverifiable;
    }
    return evidence ? AXInsertVerdict::failed : AXInsertVerdict::unverifiable;
}

std::optional<std::int64_t> AXInsertJudge::keptOtherThan(const AXTextProbe& before, const AXTextProbe& after,
                                                         std::int64_t n, bool paragraphs) {
    if (paragraphs || !before.count || !after.count || !before.length || *after.count == *before.count) {
        return std::nullopt;
    }
    // Characters outside the old selection are taken as untouched, and the rest as inserted: 100
    // with 5 selected leaves 95, so a count of 102 means 7 were kept. The result may exceed n, or
    // be negative if the field shrank further.
    const std::int64_t kept = *after.count - (*before.count - *before.length);
    if (kept == n) {
        return std::nullopt;
    }
    return kept;
}

}  // namespace veska
