/*
 * Reads UTF-8 as scalars, UTF-16 units and grapheme clusters, and compares, case-maps and trims
 * it. decodeScalar is the base: validation, repair, offset conversion and trimming step through
 * the text by the length it returns. Cluster rules, normalisation and non-ASCII case mapping come
 * from ICU; text is checked, and repaired if ill-formed, before it gets there, while pure ASCII
 * mostly takes a shorter path. The state kept between calls is ICU's normaliser and one break
 * iterator per thread, both obtained on first use.
 */
#include "VeskaCore/Support/Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace veska::unicode {
namespace {

constexpr bool isAscii(unsigned char byte) { return byte < 0x80; }

// The empty text counts as ASCII, so callers that test this first do not hand an empty text to the
// break iterator.
bool allAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return isAscii(static_cast<unsigned char>(c)); });
}

// First offset at or after i that holds a non-ASCII byte (or the size), eight bytes at a time.
std::size_t skipAscii(std::string_view text, std::size_t i) {
    // A byte is ASCII when its top bit is clear, so one mask tests eight bytes at once. The mask
    // repeats the same byte, so the machine's byte order does not matter.
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    while (i + 8 <= text.size()) {
        std::uint64_t word = 0;
        // Copied rather than read through a cast pointer, because the offset need not be aligned
        // for a 64-bit load.
        std::memcpy(&word, text.data() + i, sizeof word);
        if ((word & kHighBits) != 0) {
            break;
        }
        i += 8;
    }
    // Finds the exact byte when the loop above stopped on a mixed word, and covers a tail shorter
    // than eight bytes: of ten ASCII bytes, eight go above and two here.
    while (i < text.size() && isAscii(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    return i;
}

bool inRange(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

// Runs f over text, or over its repaired copy when it holds ill-formed bytes: ICU's UTF-8 entry points accept
// ill-formed input but do not all promise the maximal-subpart reading the rest of this kit uses.
template <class F>
auto withWellFormed(std::string_view text, F&& f) {
    if (isValidUtf8(text)) {
        return f(text);
    }
    // On this path f sees a local string that is gone once the call returns, so f must return
    // something that owns its data. Offsets would count repaired bytes, which is why
    // graphemeBoundaries does its own mapping instead.
    const std::string repaired = decodeLossy(text);
    return f(std::string_view(repaired));
}

[[noreturn]] void icuFailure(const char* what, UErrorCode status) {
    throw std::runtime_error(std::string("ICU ") + what + " failed: " + u_errorName(status));
}

const icu::Normalizer2& nfc() {
    // Initialised once even when threads race to get here. ICU owns the instance, so nothing
    // deletes it.
    static const icu::Normalizer2* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status) || n == nullptr) {
            icuFailure("NFC data", status);
        }
        return n;
    }();
    return *instance;
}

// Character break iterators are costly to make and not thread-safe to share: one per thread.
icu::BreakIterator& characterBreaker() {
    thread_local const std::unique_ptr<icu::BreakIterator> breaker = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !it) {
            icuFailure("character break rules", status);
        }
        return it;
    }();
    return *breaker;
}

// Points the thread's character breaker at text (non-empty, well-formed) and calls f with it.
template <class F>
auto withBreaker(std::string_view text, F&& f) {
    UErrorCode status = U_ZERO_ERROR;
    UText utext = UTEXT_INITIALIZER;
    // The UText reads the UTF-8 in place, so the iterator reports byte offsets into text, and text
    // must stay alive while f runs.
    utext_openUTF8(&utext, text.data(), static_cast<int64_t>(text.size()), &status);
    icu::BreakIterator& it = characterBreaker();
    it.setText(&utext, status);
    if (U_FAILURE(status)) {
        // icuFailure throws, so the UText has to be closed before the call.
        utext_close(&utext);
        icuFailure("break iterator text", status);
    }
    // f must not call withBreaker again on the same thread: both would move the one shared
    // iterator. The result is taken by value before the UText is closed.
    auto result = f(it);
    utext_close(&utext);
    return result;
}

// Texts without a non-ASCII byte split into one cluster per byte except CR LF, which stays together.
std::vector<std::size_t> asciiBoundaries(std::string_view text) {
    std::vector<std::size_t> result;
    result.reserve(text.size() + 1);
    result.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // For a, CR, LF, b the result is {0, 1, 3, 4}: stepping over the LF puts the boundary
        // after the pair. A CR at the end, or before anything but LF, is a cluster of its own.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
        }
        result.push_back(i + 1);
    }
    return result;
}

// Applies the rule of asciiBoundaries without building the list: a, CR, LF, b is 4 bytes less 1
// pair, so 3. Writing the bound as i + 1 < size keeps the empty text from wrapping below zero.
std::size_t asciiGraphemeCount(std::string_view text) {
    std::size_t count = text.size();
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '\r' && text[i + 1] == '\n') {
            --count;
        }
    }
    return count;
}

// Expects well-formed text; compareCanonically reaches it through withWellFormed. The result may
// be longer or shorter than text, whose size serves the sink as a capacity hint.
std::string nfcOf(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    nfc().normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr, status);
    if (U_FAILURE(status)) {
        icuFailure("normalisation", status);
    }
    return out;
}

bool isNfc(std::string_view text) {
    if (allAscii(text)) {
        return true;
    }
    UErrorCode status = U_ZERO_ERROR;
    const bool result =
        nfc().isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
    // A failed check reads as not normalised, which sends compareCanonically on to nfcOf, where a
    // failure is reported.
    return U_SUCCESS(status) && result;
}

// string_view compares chars as unsigned bytes, so a lead byte such as C3 sorts after ASCII even
// where char is signed.
std::weak_ordering byteOrder(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return c < 0 ? std::weak_ordering::less : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

bool isSeparatorCategory(char32_t scalar) {
    const int8_t type = u_charType(static_cast<UChar32>(scalar));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

}  // namespace

// ---- UTF-8 decoding ----

DecodedScalar decodeScalar(std::string_view bytes, std::size_t byteOffset) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + byteOffset;
    const std::size_t available = bytes.size() - byteOffset;
    const unsigned char lead = p[0];
    if (isAscii(lead)) {
        return {lead, 1, true};
    }
    // The second byte's allowed range depends on the lead (it excludes overlong forms, surrogates and values
    // past U+10FFFF); later bytes are plain continuation bytes.
    std::size_t need = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t value = 0;
    if (inRange(lead, 0xC2, 0xDF)) {
        need = 1;
        value = lead & 0x1F;
    } else if (inRange(lead, 0xE0, 0xEF)) {
        need = 2;
        value = lead & 0x0F;
        // E0 9F BF would spell 0x7FF, which fits in two bytes; ED A0 80 would spell the surrogate
        // D800.
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (inRange(lead, 0xF0, 0xF4)) {
        need = 3;
        value = lead & 0x07;
        // F0 8F BF BF would spell 0xFFFF, which fits in three bytes; F4 90 80 80 would spell
        // 0x110000, one past the last code point.
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        // Stray continuation bytes, C0, C1 and F5 to FF cannot start a scalar, so each is a
        // one-byte subpart.
        return {kReplacementCharacter, 1, false};
    }
    // Counts the bytes accepted so far, the lead included. For E2 82 AC the lead leaves 2, 82
    // makes the value 0x82, and AC makes it 0x20AC, with length 3.
    std::size_t length = 1;
    for (std::size_t i = 0; i < need; ++i) {
        if (length >= available || !inRange(p[length], low, high)) {
            // The byte that did not fit is not consumed, so the next call reads it afresh. E2 82
            // 41 gives length 2 and leaves 41 to be read as A; F0 80 gives length 1, as 80 is
            // below the 90 required there.
            return {kReplacementCharacter, static_cast<std::uint8_t>(length), false};
        }
        value = (value << 6) | (p[length] & 0x3F);
        ++length;
        low = 0x80;
        high = 0xBF;
    }
    return {value, static_cast<std::uint8_t>(length), true};
}

void appendUtf8(std::string& out, char32_t scalar) {
    // Replaced before the length is chosen, so U+FFFD goes through the three-byte branch as EF BF
    // BD and no surrogate is ever encoded.
    if ((scalar >= 0xD800 && scalar <= 0xDFFF) || scalar > 0x10FFFF) {
        scalar = kReplacementCharacter;
    }
    if (scalar < 0x80) {
        out.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    }
}

bool isValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        i = skipAscii(bytes, i);
        if (i == bytes.size()) {
            break;
        }
        // skipAscii stopped before the end, so the offset meets decodeScalar's precondition.
        const DecodedScalar d = decodeScalar(bytes, i);
        if (!d.wellFormed) {
            return false;
        }
        i += d.length;
    }
    return true;
}

std::string decodeLossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Well-formed runs are copied whole; only ill-formed subparts are rewritten.
    std::size_t runStart = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        i = skipAscii(bytes, i);
        if (i == bytes.size()) {
            break;
        }
        const DecodedScalar d = decodeScalar(bytes, i);
        if (!d.wellFormed) {
            out.append(bytes.substr(runStart, i - runStart));
            appendUtf8(out, kReplacementCharacter);
            // For 61 FF 62 the 61 is copied, U+FFFD is written and the run restarts at offset 2,
            // so 62 goes out with the final append. The output can outgrow the reserve, since a
            // one-byte subpart becomes three bytes.
            runStart = i + d.length;
        }
        i += d.length;
    }
    out.append(bytes.substr(runStart));
    return out;
}

// ---- UTF-16 view ----

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t asciiEnd = skipAscii(text, i);
        // An ASCII byte is one UTF-16 unit, so a run adds its byte length.
        units += asciiEnd - i;
        i = asciiEnd;
        if (i == text.size()) {
            break;
        }
        const DecodedScalar d = decodeScalar(text, i);
        units += d.scalar > 0xFFFF ? 2 : 1;
        i += d.length;
    }
    return units;
}

std::size_t utf16OffsetOfByte(std::string_view text, std::size_t byteOffset) {
    byteOffset = std::min(byteOffset, text.size());
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < byteOffset) {
        // Decodes from the whole text, not from a prefix cut at byteOffset, so a scalar that
        // straddles the offset is recognised. For U+1F600 at the start, byte offset 2 gives 0 and
        // byte offset 4 gives 2.
        const DecodedScalar d = decodeScalar(text, i);
        if (i + d.length > byteOffset) {
            break;
        }
        units += d.scalar > 0xFFFF ? 2 : 1;
        i += d.length;
    }
    return units;
}

std::optional<std::size_t> byteOffsetOfUtf16(std::string_view text, std::size_t utf16Offset) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (units < utf16Offset) {
        if (i >= text.size()) {
            return std::nullopt;
        }
        const DecodedScalar d = decodeScalar(text, i);
        units += d.scalar > 0xFFFF ? 2 : 1;
        i += d.length;
    }
    // A scalar of two units can step over the target: for U+1F600 and offset 1, units goes from 0
    // to 2, and there is no byte position to return.
    if (units != utf16Offset) {
        return std::nullopt;
    }
    return i;
}

std::string sliceUtf16(std::string_view text, std::size_t begin, std::size_t end) {
    std::string out;
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size() && units < end) {
        const DecodedScalar d = decodeScalar(text, i);
        const std::size_t width = d.scalar > 0xFFFF ? 2 : 1;
        const std::size_t first = units;
        const std::size_t last = units + width;  // exclusive
        // True when the scalar's units overlap the slice. With begin at or past end it never
        // holds, so the result is empty.
        if (std::max(first, begin) < std::min(last, end)) {
            // For a, U+1F600, b and the slice [2, 4), the middle scalar covers units 1 to 3 and
            // sticks out at the front, so it becomes U+FFFD; b covers 3 to 4 and is copied.
            if (first >= begin && last <= end) {
                if (d.wellFormed) {
                    out.append(text.substr(i, d.length));
                } else {
                    appendUtf8(out, kReplacementCharacter);
                }
            } else {
                // Only one surrogate of this scalar lies inside the slice.
                appendUtf8(out, kReplacementCharacter);
            }
        }
        units = last;
        i += d.length;
    }
    return out;
}

std::u16string toUtf16(std::string_view text) {
    std::u16string out;
    // An upper bound: no scalar or ill-formed subpart yields more units than it has bytes.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const DecodedScalar d = decodeScalar(text, i);
        if (d.scalar > 0xFFFF) {
            // The 20 bits left after the subtraction are split in two halves. U+1F600 leaves
            // 0xF600, whose top bits 0x3D give D83D and low bits 0x200 give DE00.
            const char32_t v = d.scalar - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(d.scalar));
        }
        i += d.length;
    }
    return out;
}

std::string fromUtf16Lossy(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // Joins the two halves again: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // extra increment skips the second unit, which would otherwise be read as a lone
            // surrogate.
            appendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            appendUtf8(out, u);  // a lone surrogate turns into U+FFFD there
        }
    }
    return out;
}

// ---- Extended grapheme clusters ----

std::vector<std::size_t> graphemeBoundaries(std::string_view text) {
    if (allAscii(text)) {
        return asciiBoundaries(text);
    }
    if (!isValidUtf8(text)) {
        // Cluster the repaired text, then map its boundaries back: each U+FFFD stands for one ill-formed
        // subpart.
        const std::string repaired = decodeLossy(text);
        // Recurses one level only, since repaired text is well-formed.
        const std::vector<std::size_t> repairedBoundaries = graphemeBoundaries(repaired);
        std::vector<std::size_t> result;
        result.reserve(repairedBoundaries.size());
        std::size_t original = 0;
        std::size_t copy = 0;
        for (const std::size_t boundary : repairedBoundaries) {
            // original and copy advance together through the two texts; 3 is the UTF-8 length of
            // U+FFFD. For 61 FF 62 the repaired boundaries 0, 1, 4, 5 map back to 0, 1, 2, 3.
            // Cluster boundaries fall between scalars, so copy lands exactly on each.
            while (copy < boundary) {
                const DecodedScalar d = decodeScalar(text, original);
                original += d.length;
                copy += d.wellFormed ? d.length : 3;
            }
            result.push_back(original);
        }
        return result;
    }
    return withBreaker(text, [&](icu::BreakIterator& it) {
        std::vector<std::size_t> result;
        // The iterator starts at the beginning and next() yields the boundaries after it, so 0 is
        // added by hand.
        result.push_back(0);
        for (int32_t b = it.next(); b != icu::BreakIterator::DONE; b = it.next()) {
            result.push_back(static_cast<std::size_t>(b));
        }
        return result;
    });
}

std::vector<std::string_view> graphemeClusters(std::string_view text) {
    const std::vector<std::size_t> boundaries = graphemeBoundaries(text);
    std::vector<std::string_view> result;
    // There is at least the boundary 0, so the subtraction cannot wrap, and the empty text gives
    // no clusters.
    result.reserve(boundaries.size() - 1);
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        result.push_back(text.substr(boundaries[i], boundaries[i + 1] - boundaries[i]));
    }
    return result;
}

std::size_t graphemeCount(std::string_view text) {
    if (allAscii(text)) {
        return asciiGraphemeCount(text);
    }
    // Counting on a repaired copy is enough here because no offset leaves the function.
    return withWellFormed(text, [](std::string_view valid) {
        return withBreaker(valid, [](icu::BreakIterator& it) {
            std::size_t count = 0;
            for (int32_t b = it.next(); b != icu::BreakIterator::DONE; b = it.next()) {
                ++count;
            }
            return count;
        });
    });
}

std::string graphemePrefix(std::string_view text, std::size_t maxClusters) {
    if (maxClusters == 0 || text.empty()) {
        return {};
    }
    if (allAscii(text)) {
        const std::vector<std::size_t> boundaries = asciiBoundaries(text);
        // The last index of boundaries equals the number of clusters, so clamping to it returns a
        // shorter text whole. For a, CR, LF, b and a maximum of 2 the cut is at byte 3, after the
        // LF.
        return std::string(text.substr(0, boundaries[std::min(maxClusters, boundaries.size() - 1)]));
    }
    const std::vector<std::size_t> boundaries = graphemeBoundaries(text);
    const std::size_t cut = boundaries[std::min(maxClusters, boundaries.size() - 1)];
    // The boundaries are offsets into the original bytes, so the cut comes first and the repair
    // after. The cut never falls inside an ill-formed subpart, so it cannot create extra
    // replacements.
    return decodeLossy(text.substr(0, cut));
}

// ---- Comparison and case ----

bool canonicallyEquivalent(std::string_view a, std::string_view b) {
    if (a == b) {
        return true;
    }
    return compareCanonically(a, b) == 0;
}

std::weak_ordering compareCanonically(std::string_view a, std::string_view b) {
    if (a == b) {
        return std::weak_ordering::equivalent;
    }
    // Validity is tested first because isNfc hands the bytes to ICU as they are. Both sides must
    // be NFC: 65 CC 81 and C3 A9 both spell e with an acute accent, yet their bytes differ.
    if (isValidUtf8(a) && isValidUtf8(b) && isNfc(a) && isNfc(b)) {
        // UTF-8 byte order is scalar order.
        return byteOrder(a, b);
    }
    // Both sides are normalised even if just one needs it. Ill-formed text compares equal to its
    // repaired form.
    const std::string na = withWellFormed(a, nfcOf);
    const std::string nb = withWellFormed(b, nfcOf);
    return byteOrder(na, nb);
}

std::string lowercasedRoot(std::string_view text) {
    if (allAscii(text)) {
        std::string out(text);
        for (char& c : out) {
            // Plain arithmetic on A to Z does not consult the process locale, as std::tolower
            // would.
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return out;
    }
    return withWellFormed(text, [](std::string_view valid) {
        UErrorCode status = U_ZERO_ERROR;
        std::string out;
        // The size is a starting capacity, not a limit, as mapping can lengthen text: U+0130 takes
        // two bytes and becomes i plus U+0307, three bytes.
        icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(valid.size()));
        icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())), sink,
                                  nullptr, status);
        if (U_FAILURE(status)) {
            icuFailure("lower-casing", status);
        }
        return out;
    });
}

// Works as lowercasedRoot does, with the ASCII range reversed. One scalar may become several, so
// offsets into text do not carry over to the result.
std::string uppercasedRoot(std::string_view text) {
    if (allAscii(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        return out;
    }
    return withWellFormed(text, [](std::string_view valid) {
        UErrorCode status = U_ZERO_ERROR;
        std::string out;
        icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(valid.size()));
        icu::CaseMap::utf8ToUpper("", 0, icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())), sink,
                                  nullptr, status);
        if (U_FAILURE(status)) {
            icuFailure("upper-casing", status);
        }
        return out;
    });
}

// ---- Code-point properties ----

bool isWhiteSpaceProperty(char32_t scalar) {
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE) != 0;
}

bool isAlphabetic(char32_t scalar) { return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_ALPHABETIC) != 0; }

bool hasNumericType(char32_t scalar) {
    return u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// ---- White-space sets ----

bool isTrimSpace(char32_t scalar) {
    // Space is the one ASCII character in a separator category; tab to carriage return are
    // controls and have to be given by range.
    if (scalar < 0x80) {
        return scalar == 0x20 || (scalar >= 0x09 && scalar <= 0x0D);
    }
    // U+0085 is a control character by category, so the separator test alone would miss it.
    return scalar == 0x85 || isSeparatorCategory(scalar);
}

bool isWhitespaceOrNewline(char32_t scalar) {
    if (scalar < 0x80) {
        return scalar == 0x20 || (scalar >= 0x09 && scalar <= 0x0D);
    }
    // A fixed list rather than the category, as the set it mirrors is built.
    return scalar == 0x85 || scalar == 0xA0 || scalar == 0x1680 || (scalar >= 0x2000 && scalar <= 0x200B) ||
           scalar == 0x2028 || scalar == 0x2029 || scalar == 0x202F || scalar == 0x205F || scalar == 0x3000;
}

bool isEcmaScriptWhiteSpace(char32_t scalar) {
    if (scalar < 0x80) {
        return scalar == 0x20 || (scalar >= 0x09 && scalar <= 0x0D);
    }
    // U+FEFF is a format character, and U+2028 and U+2029 have categories of their own, so the
    // space-separator test finds none of the three.
    return scalar == 0xFEFF || scalar == 0x2028 || scalar == 0x2029 ||
           u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

std::string_view trimScalarsView(std::string_view text, bool (*predicate)(char32_t)) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const DecodedScalar d = decodeScalar(text, begin);
        // An ill-formed subpart stops the trim without asking the predicate, even one that would
        // accept U+FFFD.
        if (!d.wellFormed || !predicate(d.scalar)) {
            break;
        }
        begin += d.length;
    }
    // Walk back to each scalar's lead byte; ill-formed tails are never trimmed, so stopping on them is safe.
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        // Steps back over at most three continuation bytes and not past begin, which the front
        // loop has settled. For a trailing U+3000, E3 80 80, start moves from end - 1 to end - 3.
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        const DecodedScalar d = decodeScalar(text, start);
        // The length test catches a continuation byte that belongs to no scalar: for a trailing 20
        // 80 the walk reaches 20, which decodes with length 1 and stops short of end, so the space
        // stays too.
        if (!d.wellFormed || start + d.length != end || !predicate(d.scalar)) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

// The view points into the caller's storage and must not outlive it; trimmedText returns a copy
// instead.
std::string_view trimmedTextView(std::string_view text) { return trimScalarsView(text, isTrimSpace); }

std::string trimmedText(std::string_view text) { return std::string(trimmedTextView(text)); }

std::string trimmedWhitespaceAndNewlines(std::string_view text) {
    return std::string(trimScalarsView(text, isWhitespaceOrNewline));
}

// Counts scalars, not bytes: U+3000, a space and x give 2, though the lead takes four bytes. An
// ill-formed subpart ends the count.
std::size_t ecmaScriptLeadingWhiteSpaceCount(std::string_view text) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const DecodedScalar d = decodeScalar(text, i);
        if (!d.wellFormed || !isEcmaScriptWhiteSpace(d.scalar)) {
            break;
        }
        ++count;
        i += d.length;
    }
    return count;
}

}  // namespace veska::unicode
