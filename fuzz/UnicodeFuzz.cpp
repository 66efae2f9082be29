// Text frames from the service reach the text kit as arbitrary bytes. The repair must match ICU's own
// maximal-subpart substitution, and every other function must keep its contract on what it produced.
#include <unicode/ustring.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "VeskaCore/Support/Unicode.h"

using fuzzing::check;

namespace {

std::u16string icuRepair(std::string_view bytes) {
    // UTF-16 never needs more units than the UTF-8 has bytes: a bad byte gives at most one U+FFFD,
    // four bytes give two units. The extra unit holds the terminator.
    std::u16string out(bytes.size() + 1, u'\0');
    int32_t length = 0;
    int32_t substitutions = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, bytes.data(),
                         static_cast<int32_t>(bytes.size()), 0xFFFD, &substitutions, &status);
    check(U_SUCCESS(status));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veska::unicode;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::string repaired = decodeLossy(bytes);
    check(isValidUtf8(repaired));
    // Holds both ways: a genuine U+FFFD in the input is valid and must stay unchanged.
    check(isValidUtf8(bytes) == (repaired == bytes));
    const std::u16string units = toUtf16(bytes);
    check(units == icuRepair(bytes));
    check(fromUtf16Lossy(units) == repaired);
    check(utf16Length(bytes) == units.size());

    const std::vector<std::size_t> boundaries = graphemeBoundaries(bytes);
    // Empty input must still give the single boundary 0, or front() would have nothing to read.
    check(boundaries.front() == 0 && boundaries.back() == bytes.size());
    // Finds the first pair that does not strictly ascend, so a repeated boundary fails too.
    check(std::adjacent_find(boundaries.begin(), boundaries.end(),
                             [](std::size_t a, std::size_t b) { return a >= b; }) == boundaries.end());
    check(graphemeCount(bytes) == boundaries.size() - 1);
    // Only counts are compared, since repair shifts byte offsets: a lone FF grows to three bytes.
    check(graphemeCount(repaired) == boundaries.size() - 1);

    const std::size_t half = units.size() / 2;
    // The cut may split a surrogate pair: for one emoji, half is 1 and each side becomes U+FFFD.
    // The expected text is therefore built from the two halves, not taken from repaired.
    check(sliceUtf16(bytes, 0, half) + sliceUtf16(bytes, half, units.size()) ==
          fromUtf16Lossy(units.substr(0, half)) + fromUtf16Lossy(units.substr(half)));

    check(canonicallyEquivalent(bytes, repaired));
    check(canonicallyEquivalent(lowercasedRoot(bytes), lowercasedRoot(repaired)));
    const std::string_view trimmed = trimmedTextView(bytes);
    check(trimmed.empty() || bytes.find(trimmed) != std::string_view::npos);
    return 0;
}
