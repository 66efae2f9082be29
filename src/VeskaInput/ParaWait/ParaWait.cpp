#include "VeskaInput/ParaWait/ParaWait.h"

#include <algorithm>

namespace veska {

ParaTarget ParaWait::target(FinalRoute route, FocusRouting::BlindPaste blind, std::optional<std::string_view> role,
                            bool word) {
    if (word) {
        return ParaTarget::paragraphs;
    }
    if (blind == FocusRouting::BlindPaste::paste) {
        return ParaTarget::flat;
    }
    if (route == FinalRoute::insert && role &&
        std::find(multiLineRoles.begin(), multiLineRoles.end(), *role) != multiLineRoles.end()) {
        return ParaTarget::paragraphs;
    }
    return ParaTarget::flat;
}

ParaWait::Choice ParaWait::choose(ParaTarget target, std::string_view finalText,
                                  const std::vector<std::vector<std::int64_t>>& uncertain,
                                  const std::optional<ParaResult>& para) {
    if (target == ParaTarget::paragraphs && para) {
        if (const auto* paragraphs = para->as<ParaResult::Paragraphs>()) {
            return {paragraphs->text, paragraphs->uncertain, true};
        }
    }
    return {std::string(finalText), uncertain, false};
}

std::uint64_t ParaWait::remainingMs(std::uint64_t elapsedMs) { return elapsedMs >= waitMs ? 0 : waitMs - elapsedMs; }

ParaInsertPath ParaWait::insertPath(FocusRouting::BlindPaste blind, std::optional<std::int32_t> frontPid,
                                    bool applied) {
    if (blind == FocusRouting::BlindPaste::paste && frontPid) {
        return ParaInsertPath::pasteToFront(*frontPid);
    }
    return ParaInsertPath::insert(applied);
}

}  // namespace veska
