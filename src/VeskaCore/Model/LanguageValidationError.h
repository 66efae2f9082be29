/*
 * Holds one reason for rejecting a language selection as a variant, each case carrying the data
 * needed to explain it. The static factories build a case struct, which the converting constructor
 * wraps into the error. Readers then inspect the active case through value().
 */
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "VeskaCore/Support/VariantCases.h"

namespace veska {

// Why a selection of languages does not fit a service's status. Texts compare by canonical equivalence.
class LanguageValidationError : public VariantCases<LanguageValidationError> {
public:
    struct UnsupportedLanguage {
        std::string code;
        friend bool operator==(const UnsupportedLanguage& a, const UnsupportedLanguage& b);
    };
    struct DuplicateLanguage {
        std::string code;
        friend bool operator==(const DuplicateLanguage& a, const DuplicateLanguage& b);
    };
    struct AutoLiteDisabled {
        std::string reason;
        friend bool operator==(const AutoLiteDisabled& a, const AutoLiteDisabled& b);
    };
    // count is the size of the selection and max the limit it broke, so four codes against a limit
    // of three give 4 and 3.
    struct TooManyLanguages {
        std::int64_t count = 0;
        std::uint32_t max = 0;
        friend bool operator==(const TooManyLanguages&, const TooManyLanguages&) = default;
    };
    struct EmptySelection {
        friend bool operator==(EmptySelection, EmptySelection) = default;
    };
    using Case =
        std::variant<UnsupportedLanguage, DuplicateLanguage, AutoLiteDisabled, TooManyLanguages, EmptySelection>;

    // Not explicit on purpose of use: the factories below return a bare case struct and rely on
    // this conversion. The constraint admits only types from which Case can be built.
    template <class T>
    requires std::is_constructible_v<Case, T&&> LanguageValidationError(T&& value) : value_(std::forward<T>(value)) {}

    static LanguageValidationError unsupportedLanguage(std::string code) {
        return UnsupportedLanguage{std::move(code)};
    }
    static LanguageValidationError duplicateLanguage(std::string code) { return DuplicateLanguage{std::move(code)}; }
    static LanguageValidationError autoLiteDisabled(std::string reason) { return AutoLiteDisabled{std::move(reason)}; }
    static LanguageValidationError tooManyLanguages(std::int64_t count, std::uint32_t max) {
        return TooManyLanguages{count, max};
    }
    static LanguageValidationError emptySelection() { return EmptySelection{}; }

    const Case& value() const { return value_; }

    // Errors holding different cases are unequal; for the same case, that case's own operator
    // decides.
    friend bool operator==(const LanguageValidationError&, const LanguageValidationError&) = default;

private:
    Case value_;
};

}  // namespace veska
