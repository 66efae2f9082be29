#pragma once

#include <optional>
#include <string>
#include <tuple>

namespace veska {

// One rendering of the transcript: the three live layers while the take runs, the final text once it ended.
struct RenderedOutput {
    std::string committedText;
    std::string tentativeText;
    std::string previewText;
    std::optional<std::string> lang;
    bool isFinal = false;
    std::optional<std::string> finalText;

    // The final text once there is one (even when empty); otherwise the non-empty live layers joined by one
    // blank.
    std::string fullLiveText() const;

    auto fields() const { return std::tie(committedText, tentativeText, previewText, lang, isFinal, finalText); }
    // Field by field; texts compare by canonical equivalence.
    friend bool operator==(const RenderedOutput& a, const RenderedOutput& b);
};

}  // namespace veska
