#pragma once

#include <optional>
#include <string>
#include <vector>

#include "VeskaCore/Model/LanguageValidationError.h"
#include "VeskaCore/Model/ServerStatus.h"
#include "VeskaCore/Support/Result.h"

namespace veska {

// Judges a selection of language codes against a service's status. Pure; no state.
struct LanguageValidator {
    // The selection unchanged when it passes; otherwise the first failing check, in this order: empty selection;
    // first code equal to an earlier one; first code the status's langs do not offer (only when both are
    // present); then, for two codes or more, the automatic-identification limit: 3 without a status or auto_max,
    // "Server auto_max is {n}, minimum for AUTO-lite is 2" below 2, else the smaller of auto_max and 3.
    static Result<std::vector<std::string>, LanguageValidationError> validate(
        std::vector<std::string> selected, const std::optional<ServerStatus>& status);
};

}  // namespace veska
