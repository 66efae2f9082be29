#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "VeskaHub/Word/WordText.h"

namespace veska {

// The script programs sent to the word processor, byte for byte: lines separated by LF, indented with spaces,
// no LF after the last line. Texts and document ids enter only as AppleScriptText fragments. Pure.
struct WordScripts {
    // Added to the insert script's own timeout to give the runner's kill deadline.
    static constexpr int killMarginSeconds = 10;

    // The insert script's timeout for a text of `length` UTF-16 units: 2 + min(⌈3·length / 1000⌉, 28) s.
    static int timeoutSeconds(std::int64_t length);
    // Puts the text at the selection of the take's document (refusing with "GUARD" when another document is
    // in front), highlights the uncertain ranges and reads the document back.
    static std::string insert(const WordText& text, std::string_view document);
    // Reads the take's document again: its end position, whether the text is at [p0, p0 + n), and whether it
    // is the active document.
    static std::string reread(const WordText& text, std::string_view document, std::int64_t p0);
    // Prints the active document's id.
    static const std::string& frontDocument();
};

}  // namespace veska
