#pragma once

#include <cstdint>
#include <string_view>

#include "VeskaInput/Insertion/AXTextProbe.h"

namespace veska {

// Whether text set through the accessibility interface really arrived, judged from probes taken before and
// after the set.
enum class AXInsertVerdict { verified, failed, unverifiable };

// "verified", "failed", "unverifiable".
std::string_view rawValue(AXInsertVerdict verdict);

struct AXInsertJudge {
    // Pure. The count rule (the length grew by the inserted units minus the replaced selection) and the caret
    // rule (the caret sits right after the inserted text) can verify; single-line text with evidence against
    // it is `failed`; text with line feeds, whose caret a field may place anywhere, is only `failed` when the
    // field did not change at all. Without any evidence: `unverifiable`.
    static AXInsertVerdict judge(const AXTextProbe& before, const AXTextProbe& after, std::int64_t insertedUtf16,
                                 bool paragraphs);
};

}  // namespace veska
