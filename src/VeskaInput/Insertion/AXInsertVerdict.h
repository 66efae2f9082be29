#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "VeskaInput/Insertion/AXTextProbe.h"

namespace veska {

// Whether text set through the accessibility interface really arrived, judged from probes taken before and
// after the set.
enum class AXInsertVerdict { verified, failed, unverifiable, keptLess };

// "verified", "failed", "unverifiable", "kept-less".
std::string_view rawValue(AXInsertVerdict verdict);

struct AXInsertJudge {
    // Pure. The count rule (the length grew by the inserted units minus the replaced selection) and the caret
    // rule (the caret sits right after the inserted text) can verify; single-line text with evidence against
    // it is `failed`; text with line feeds, whose caret a field may place anywhere, is only `failed` when the
    // field did not change at all. Without any evidence: `unverifiable`.
    static AXInsertVerdict judge(const AXTextProbe& before, const AXTextProbe& after, std::int64_t insertedUtf16,
                                 bool paragraphs);

    // Pure. The units a single-line field proves it took in place of its selection when that is not the text's
    // `insertedUtf16` (a field with a length limit cuts the text; one that rewrites it holds something else); none
    // when nothing proves it: text with line feeds, a field whose count or selection is unreadable, or one that did
    // not change at all (nothing landed, which the verdict above already tells).
    static std::optional<std::int64_t> keptOtherThan(const AXTextProbe& before, const AXTextProbe& after,
                                                     std::int64_t insertedUtf16, bool paragraphs);
};

}  // namespace veska
