#include "VeskaInput/ParaWait/ParaWait.h"

#include <algorithm>

#include "VeskaCore/Support/Unicode.h"
#include "VeskaInput/ParaWait/ParaPick.h"

namespace veska {

std::string_view rawValue(ParaTarget target) {
    return target == ParaTarget::paragraphs ? "paragraphs" : "flat";
}

ParaTarget ParaWait::target(FinalRoute route, FinalRouting::BlindPaste blind, std::optional<std::string_view> role,
                            bool word) {
    if (word) {
        return ParaTarget::paragraphs;
    }
    if (blind == FinalRouting::BlindPaste::paste) {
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

std::uint64_t ParaWait::remainingMs(std::uint64_t elapsedMs) {
    return elapsedMs >= waitMs ? 0 : waitMs - elapsedMs;
}

ParaInsertPath ParaWait::insertPath(FinalRouting::BlindPaste blind, std::optional<std::int32_t> frontPid,
                                    bool applied) {
    if (blind == FinalRouting::BlindPaste::paste && frontPid) {
        return ParaInsertPath::pasteToFront(*frontPid);
    }
    return ParaInsertPath::insert(applied);
}

std::string ParaPick::logLine() const {
    std::string line = "para target=";
    line += rawValue(target);
    line += applied ? " applied=true" : " applied=false";
    line += " waited=" + std::to_string(waitedMs) + "ms (u16=" + std::to_string(unicode::utf16Length(text)) + ")";
    return line;
}

}  // namespace veska
