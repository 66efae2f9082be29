#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "VeskaCore/Support/VariantCases.h"
#include "VeskaHub/Word/ScriptRun.h"

namespace veska {

// What the insert script saw before it changed anything, from its "PRE" line on standard error: the end of
// the document's main text (k0), the selection start (p0) and the selection length (l0).
struct WordPre {
    std::int64_t k0 = 0;
    std::int64_t p0 = 0;
    std::int64_t l0 = 0;

    // The end the main text must have once the selection was replaced by a text of `length` UTF-16 units.
    // Saturating: the positions come from the word processor.
    std::int64_t expectedCount(std::int64_t length) const;

    // The first line of exactly four tab-separated fields (empty fields skipped), "PRE" and three decimal
    // integers; lines that fail are passed over.
    static std::optional<WordPre> parse(std::string_view standardError);

    friend bool operator==(const WordPre&, const WordPre&) = default;
};

// The judged result of one insert script run. notSent: nothing can have reached Word. unknown: the document
// may or may not have changed. readBack: the script ran to its end and read the document back.
class WordInsertReply : public VariantCases<WordInsertReply> {
public:
    // The script tool's error number for "this application may not control Word".
    static constexpr std::int64_t automationDenied = -1743;

    struct NotSent {
        std::optional<std::int64_t> code;
        friend bool operator==(const NotSent&, const NotSent&) = default;
    };
    struct Unknown {
        std::optional<std::int64_t> code;
        std::optional<WordPre> pre;
        friend bool operator==(const Unknown&, const Unknown&) = default;
    };
    struct ReadBack {
        WordPre pre;
        std::int64_t count = 0;
        std::int64_t caret = 0;
        bool same = false;
        friend bool operator==(const ReadBack&, const ReadBack&) = default;
    };
    using Case = std::variant<NotSent, Unknown, ReadBack>;

    template <class T>
    requires std::is_constructible_v<Case, T&&> WordInsertReply(T&& value) : value_(std::forward<T>(value)) {}

    // Never fails: output it does not recognise falls back to unknown or notSent with stderr's error number.
    static WordInsertReply parse(const ScriptRun& run);

    const Case& value() const { return value_; }
    friend bool operator==(const WordInsertReply&, const WordInsertReply&) = default;

private:
    Case value_;
};

// The result of one reread script run.
class WordReread : public VariantCases<WordReread> {
public:
    struct Failed {
        std::optional<std::int64_t> code;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    // count: end of the document's main text; same: the text is at its place; frontIsTake: the take's
    // document is the active one.
    struct Read {
        std::int64_t count = 0;
        bool same = false;
        bool frontIsTake = false;
        friend bool operator==(const Read&, const Read&) = default;
    };
    using Case = std::variant<Failed, Read>;

    template <class T>
    requires std::is_constructible_v<Case, T&&> WordReread(T&& value) : value_(std::forward<T>(value)) {}

    static WordReread parse(const ScriptRun& run);

    const Case& value() const { return value_; }
    friend bool operator==(const WordReread&, const WordReread&) = default;

private:
    Case value_;
};

}  // namespace veska
