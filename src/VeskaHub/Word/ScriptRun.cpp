/*
 * Extracts the tool's error number from the last parenthesised negative number in a run's error
 * text.
 */
#include "VeskaHub/Word/ScriptRun.h"

#include "VeskaHub/Word/WordReplyFields.h"

namespace veska {

std::optional<std::int64_t> ScriptRun::errorCode() const {
    const std::size_t open = standardError.rfind("(-");
    if (open == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t close = standardError.find(')', open + 1);
    if (close == std::string::npos) {
        return std::nullopt;
    }
    // For "(-50)" the piece passed on is "-50", minus sign included.
    return WordReplyFields::decimalInteger(std::string_view(standardError).substr(open + 1, close - open - 1));
}

}  // namespace veska
