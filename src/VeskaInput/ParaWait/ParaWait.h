#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeskaCore/Model/ParaResult.h"
#include "VeskaInput/FinalRouting/FocusRouting.h"
#include "VeskaInput/ParaWait/ParaInsertPath.h"
#include "VeskaInput/ParaWait/ParaTarget.h"

namespace veska {

// The pure rules of the paragraph wait.
struct ParaWait {
    // The longest wait for the paragraph result, counted from the arrival of the final text.
    static constexpr std::uint64_t waitMs = 4000;
    static constexpr std::array<std::string_view, 2> multiLineRoles{"AXTextArea", "AXWebArea"};

    // Word: paragraphs; a blind paste: flat; an insert into a multi-line role: paragraphs; otherwise flat.
    static ParaTarget target(FinalRoute route, FocusRouting::BlindPaste blind, std::optional<std::string_view> role,
                             bool word);

    struct Choice {
        std::string text;
        std::vector<std::vector<std::int64_t>> uncertain;
        bool applied = false;
        friend bool operator==(const Choice&, const Choice&) = default;
    };
    // The paragraph text and its ranges when the target is paragraphs and the result has paragraphs; the final
    // text and its ranges otherwise.
    static Choice choose(ParaTarget target, std::string_view finalText,
                         const std::vector<std::vector<std::int64_t>>& uncertain,
                         const std::optional<ParaResult>& para);

    // waitMs − elapsed, 0 once the budget is spent.
    static std::uint64_t remainingMs(std::uint64_t elapsedMs);

    // Paste to the front process when the verdict is paste and its process id is known; insert otherwise.
    static ParaInsertPath insertPath(FocusRouting::BlindPaste blind, std::optional<std::int32_t> frontPid,
                                     bool applied);
};

}  // namespace veska
