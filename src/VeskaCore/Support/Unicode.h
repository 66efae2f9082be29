#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text kit over UTF-8 storage. Every function is pure, thread-safe and never throws for any input bytes.
//
// Text is expected to be well-formed UTF-8. Where ill-formed bytes do reach a function, each maximal
// ill-formed subpart is read as one U+FFFD, exactly as decodeLossy() would have produced, so counts and
// offsets agree with those of the repaired text. Nothing here normalises text that is stored or sent:
// canonical equivalence is a comparison, never a rewrite.
namespace veska::unicode {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// ---- UTF-8 decoding ----

// One Unicode scalar read from UTF-8. An ill-formed subpart decodes as U+FFFD with wellFormed false; length
// is then the length of that maximal subpart (1 to 3 bytes), so decoding always advances.
struct DecodedScalar {
    char32_t scalar = 0;
    std::uint8_t length = 0;
    bool wellFormed = true;
};

// Decodes the scalar that starts at byteOffset. Precondition: byteOffset < bytes.size().
DecodedScalar decodeScalar(std::string_view bytes, std::size_t byteOffset);

// Appends the UTF-8 form of a scalar. Surrogate code points and values past U+10FFFF append U+FFFD.
void appendUtf8(std::string& out, char32_t scalar);

bool isValidUtf8(std::string_view bytes);

// Replaces every maximal ill-formed subpart by one U+FFFD (the substitution practice of the Unicode Standard
// and of the WHATWG encoding standard). Well-formed input comes back unchanged.
std::string decodeLossy(std::string_view bytes);

// ---- UTF-16 view ----

// Number of UTF-16 code units; scalars above U+FFFF count 2.
std::size_t utf16Length(std::string_view text);

// UTF-16 offset of a byte offset. A byte offset inside a scalar's encoding rounds down to that scalar's
// start; an offset past the end gives utf16Length(text).
std::size_t utf16OffsetOfByte(std::string_view text, std::size_t byteOffset);

// Byte offset of a UTF-16 offset; utf16Offset == utf16Length(text) gives text.size(). Absent when the offset
// falls between the two surrogates of one scalar or past the end.
std::optional<std::size_t> byteOffsetOfUtf16(std::string_view text, std::size_t utf16Offset);

// The UTF-16 units [begin, end) decoded back to UTF-8; a surrogate whose partner the cut left outside becomes
// U+FFFD. end is clamped to the length and begin to end, so the call never fails.
std::string sliceUtf16(std::string_view text, std::size_t begin, std::size_t end);

std::u16string toUtf16(std::string_view text);

// Decodes UTF-16 units; each unpaired surrogate becomes U+FFFD.
std::string fromUtf16Lossy(std::u16string_view units);

// ---- Extended grapheme clusters (user-perceived characters) ----

std::size_t graphemeCount(std::string_view text);

// The first maxClusters clusters; a cluster is never split. A shorter text comes back whole.
std::string graphemePrefix(std::string_view text, std::size_t maxClusters);

// Byte offsets of every cluster boundary, from 0 to text.size() inclusive, strictly increasing; cluster i is
// [result[i], result[i + 1]). The empty text gives {0}.
std::vector<std::size_t> graphemeBoundaries(std::string_view text);

// The clusters themselves, as views into text.
std::vector<std::string_view> graphemeClusters(std::string_view text);

// ---- Comparison and case ----

// Unicode canonical equivalence: "e\u0301" equals "\u00E9". Neither argument is changed.
bool canonicallyEquivalent(std::string_view a, std::string_view b);

// Total order consistent with canonicallyEquivalent: scalar order of the NFC forms.
std::weak_ordering compareCanonically(std::string_view a, std::string_view b);

// Ordering for associative containers keyed by text that must treat equivalent spellings as one key.
struct CanonicalLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return compareCanonically(a, b) < 0; }
};

// Full lower-casing by the root locale (the Unicode default case mapping, context-sensitive final sigma
// included), independent of the process locale: "STRASSE" → "strasse", "İ" → "i̇", "ΌΣΟΣ" → "όσος".
std::string lowercasedRoot(std::string_view text);
// Full upper-casing by the root locale, independent of the process locale: "straße" → "STRASSE".
std::string uppercasedRoot(std::string_view text);

// ---- Code-point properties ----

// Unicode White_Space property.
bool isWhiteSpaceProperty(char32_t scalar);
// Unicode Alphabetic property.
bool isAlphabetic(char32_t scalar);
// Numeric_Type is Decimal, Digit or Numeric (not None).
bool hasNumericType(char32_t scalar);

// ---- White-space sets ----
//
// Four sets with four owners, kept apart on purpose even where their members coincide:
//   trim space:              general categories Zs, Zl, Zp, plus U+0009–U+000D and U+0085 (the trimming of
//                            the service's final, preview and paragraph texts);
//   whitespace-and-newline:  the set the application's own texts (key names, log entries, a typed server
//                            address) are trimmed with: a fixed list, not the category, namely U+0009–U+000D,
//                            U+0020, U+0085, U+00A0, U+1680, U+2000–U+200B, U+2028, U+2029, U+202F, U+205F,
//                            U+3000. It holds U+200B ZERO WIDTH SPACE (a space separator in early Unicode),
//                            the one member the trim-space set lacks;
//   White_Space property:    the Unicode character property (with Unicode 15 the trim-space members exactly);
//   ECMAScript white space:  WhiteSpace and LineTerminator of ECMAScript, what String.prototype.trim removes:
//                            U+0009, U+000B, U+000C, U+FEFF, Zs, U+000A, U+000D, U+2028, U+2029. It holds
//                            U+FEFF and lacks U+0085.
// None of them holds U+180E (a format character since Unicode 6.3). The trimming functions work on scalars,
// not clusters, so a combining mark after a leading blank stays.

bool isTrimSpace(char32_t scalar);
bool isWhitespaceOrNewline(char32_t scalar);
bool isEcmaScriptWhiteSpace(char32_t scalar);

// Leading and trailing scalars of the trim-space set removed.
std::string trimmedText(std::string_view text);
std::string_view trimmedTextView(std::string_view text);

// Leading and trailing scalars of the whitespace-and-newline set removed.
std::string trimmedWhitespaceAndNewlines(std::string_view text);

// Number of leading scalars in the ECMAScript white-space set; each is one UTF-16 unit, so this is also the
// UTF-16 length of the lead.
std::size_t ecmaScriptLeadingWhiteSpaceCount(std::string_view text);

// Leading and trailing scalars removed while predicate(scalar) holds; a view into text.
std::string_view trimScalarsView(std::string_view text, bool (*predicate)(char32_t));

}  // namespace veska::unicode
