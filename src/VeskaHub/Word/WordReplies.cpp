/*
 * Turns what a script run left behind into a judged result, by deciding how far the script got.
 * The PRE line on standard error and the stage word in an ERR reply mark the border between a
 * document not yet touched and one that may have changed. When neither settles it, the insert
 * result is unknown, so that a text that may have landed isn't reported as not sent.
 */
#include "VeskaHub/Word/WordReplies.h"

#include <limits>
#include <vector>

#include "VeskaHub/Word/WordReplyFields.h"

namespace veska {

// Computes k0 - l0 + length: with k0 = 101, a selection of 5 and a text of 12 the main text must
// end at 108.
std::int64_t WordPre::expectedCount(std::int64_t length) const {
    // Negating the int64 minimum would overflow, so its removal counts as the maximum.
    const std::int64_t removed =
        l0 == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -l0;
    return WordReplyFields::saturatingSum(WordReplyFields::saturatingSum(k0, removed), length);
}

std::optional<WordPre> WordPre::parse(std::string_view standardError) {
    std::size_t start = 0;
    // The <= lets a last line without a line feed be read, and ends the loop once start has passed
    // the end.
    while (start <= standardError.size()) {
        std::size_t end = standardError.find('\n', start);
        if (end == std::string_view::npos) {
            end = standardError.size();
        }
        const std::string_view line = standardError.substr(start, end - start);
        start = end + 1;
        std::vector<std::string_view> fields;
        std::size_t fieldStart = 0;
        while (fieldStart <= line.size()) {
            std::size_t tab = line.find('\t', fieldStart);
            if (tab == std::string_view::npos) {
                tab = line.size();
            }
            if (tab > fieldStart) {
                fields.push_back(line.substr(fieldStart, tab - fieldStart));
            }
            fieldStart = tab + 1;
        }
        if (fields.size() != 4 || fields[0] != "PRE") {
            continue;
        }
        const auto k0 = WordReplyFields::decimalInteger(fields[1]);
        const auto p0 = WordReplyFields::decimalInteger(fields[2]);
        const auto l0 = WordReplyFields::decimalInteger(fields[3]);
        if (k0 && p0 && l0) {
            return WordPre{*k0, *p0, *l0};
        }
    }
    return std::nullopt;
}

WordInsertReply WordInsertReply::parse(const ScriptRun& run) {
    const std::optional<WordPre> pre = WordPre::parse(run.standardError);
    // Tested before standard output: a killed run may have stopped in mid-insert, so even a GUARD
    // reply isn't used. The PRE values are kept for comparison.
    if (run.killed) {
        return Unknown{std::nullopt, pre};
    }
    const std::vector<std::string_view> fields = WordReplyFields::replyFields(run.standardOutput);
    // Index 0 is valid even for empty output, because replyFields returns at least one field.
    if (fields[0] == "GUARD") {
        return NotSent{std::nullopt};
    }
    if (fields.size() == 4 && fields[0] == "OK" && pre) {
        const auto count = WordReplyFields::decimalInteger(fields[1]);
        const auto caret = WordReplyFields::decimalInteger(fields[2]);
        if (count && caret) {
            return ReadBack{*pre, *count, *caret, fields[3] == "true"};
        }
        return Unknown{run.errorCode(), pre};
    }
    if (fields.size() == 3 && fields[0] == "ERR") {
        const auto code = WordReplyFields::decimalInteger(fields[2]);
        // The script leaves stage "pre" just before its first change, so this error came earlier;
        // "ins" and "post" leave the outcome open.
        if (fields[1] == "pre") {
            return NotSent{code};
        }
        return Unknown{code, pre};
    }
    // PRE is logged right before the insert, so its presence means that the change may have begun.
    if (pre) {
        return Unknown{run.errorCode(), pre};
    }
    // A failing exit without PRE means that the script stopped before the insert.
    if (run.exitCode != 0) {
        return NotSent{run.errorCode()};
    }
    return Unknown{run.errorCode(), std::nullopt};
}

WordReread WordReread::parse(const ScriptRun& run) {
    const std::vector<std::string_view> fields = WordReplyFields::replyFields(run.standardOutput);
    if (!run.killed && fields.size() == 4 && fields[0] == "OK") {
        if (const auto count = WordReplyFields::decimalInteger(fields[1])) {
            return Read{*count, fields[2] == "true", fields[3] == "true"};
        }
    }
    // Unlike OK, an ERR reply counts even from a killed run, so its code is kept.
    if (fields.size() == 3 && fields[0] == "ERR") {
        return Failed{WordReplyFields::decimalInteger(fields[2])};
    }
    if (run.killed) {
        return Failed{std::nullopt};
    }
    return Failed{run.errorCode()};
}

}  // namespace veska
