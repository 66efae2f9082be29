/*
 * Checks a list of chosen language codes and hands it back unchanged or stops at the first rule it
 * breaks. Duplicates and unknown codes are judged for a list of any size, the limit on their
 * number only for two or more.
 */
#include "VeskaCore/Model/LanguageValidator.h"

#include <algorithm>

#include "VeskaCore/Support/Unicode.h"

namespace veska {
namespace {

constexpr std::uint32_t kMaxAutoLanguages = 3;

// Searches just the first count entries, which must not exceed the size of codes. This lets the
// duplicate check look only at earlier codes.
bool contains(const std::vector<std::string>& codes, std::size_t count, const std::string& code) {
    return std::any_of(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(count),
                       [&](const std::string& other) { return unicode::canonicallyEquivalent(other, code); });
}

}  // namespace

Result<std::vector<std::string>, LanguageValidationError> LanguageValidator::validate(
    std::vector<std::string> selected, const std::optional<ServerStatus>& status) {
    if (selected.empty()) {
        return fail(LanguageValidationError::emptySelection());
    }
    for (std::size_t i = 1; i < selected.size(); ++i) {
        if (contains(selected, i, selected[i])) {
            return fail(LanguageValidationError::duplicateLanguage(selected[i]));
        }
    }
    // A present but empty langs list offers nothing, so the first selected code fails.
    if (status && status->langs) {
        const auto& offered = *status->langs;
        for (const auto& code : selected) {
            if (!contains(offered, offered.size(), code)) {
                return fail(LanguageValidationError::unsupportedLanguage(code));
            }
        }
    }
    // A single code passes here before auto_max is looked at, so even an auto_max of 0 does not
    // reject it.
    if (selected.size() == 1) {
        return selected;
    }
    std::uint32_t limit = kMaxAutoLanguages;
    if (status && status->autoMax) {
        const std::uint32_t autoMax = *status->autoMax;
        if (autoMax < 2) {
            return fail(LanguageValidationError::autoLiteDisabled("Server auto_max is " + std::to_string(autoMax) +
                                                                  ", minimum for AUTO-lite is 2"));
        }
        // The service can lower the limit but not raise it: auto_max 5 gives 3, while auto_max 2
        // gives 2 and makes three codes fail.
        limit = std::min(autoMax, kMaxAutoLanguages);
    }
    if (selected.size() > limit) {
        return fail(LanguageValidationError::tooManyLanguages(static_cast<std::int64_t>(selected.size()), limit));
    }
    return selected;
}

}  // namespace veska
