#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "VeskaCore/Support/LengthPrefixedSplitter.h"

namespace veska {

// Tools for watching the hub's native-messaging traffic without exposing what the user dictated: a trace line
// keeps identifiers, flags and counts of a message and replaces every text by its length.
struct WireTrace {
    // Copied when the value is a token, else written as <name>Length with the value's UTF-8 byte count.
    static const std::set<std::string, std::less<>>& tokenFields();
    // Copied when the value is a JSON number or boolean; left out otherwise.
    static const std::set<std::string, std::less<>>& scalarFields();
    // Always written as <name>Length when a string; left out otherwise.
    static const std::set<std::string, std::less<>>& lengthOnlyFields();

    // One line of JSON (sorted keys, no spaces, "/" escaped, no line feed) summing up one frame's payload:
    // "dir", "length" (payload bytes) and "t", plus the members above. A payload that is not JSON, or whose
    // top level is not an object, gives only those three and "undecodable": true. Every other member (texts,
    // titles, document keys, ranges…) is left out. Empty when `direction` is not valid UTF-8. Pure; safe on
    // any thread.
    static std::string line(std::string_view direction, std::string_view payload, std::int64_t ms);

    // 1 to 64 bytes, each an ASCII letter or digit or one of "-", ".", ":", "_".
    static bool isToken(std::string_view value);
};

// Cuts a native-messaging byte stream (u32 little-endian length, then the payload) into payloads, for
// tracing. A length above maxLength stops the splitter for good; the payloads completed earlier in the same
// push are still returned. A plain value owned by one caller.
class FrameSplitter {
public:
    static constexpr std::size_t maxLength = 1048576;

    std::vector<std::string> push(std::string_view data);
    bool stopped() const { return splitter_.stopped(); }

private:
    LengthPrefixedSplitter splitter_{maxLength};
};

}  // namespace veska
