/*
 * Builds the file names of a recording from its id and recognizes such names when a folder is read
 * back. Building appends the extension without checking the id, so isUsableId is a separate test
 * to make beforehand. Recognition splits off the extension first; the stricter checks for
 * generated, temporary and set-aside names also require a UUID as the stem, so files named
 * otherwise do not match.
 */
#include "VeskaCore/Retention/RecordingFileNames.h"

#include "VeskaCore/Support/Uuid.h"

namespace veska {
namespace {

// The stem of a visible entry whose extension is exactly `extension` (case-sensitive).
std::optional<std::string_view> stemWithExtension(std::string_view name, std::string_view extension) {
    if (name.empty() || name.front() == '.') {
        return std::nullopt;
    }
    // The last dot decides, so "a.b.json" has the stem "a.b".
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.substr(dot + 1) != extension) {
        return std::nullopt;
    }
    return name.substr(0, dot);
}

// "<uuid>.s16le" or "<uuid>.json".
bool isGeneratedRecordingFileName(std::string_view name) {
    for (const std::string_view extension :
         {RecordingFileNames::samplesExtension, RecordingFileNames::metadataExtension}) {
        // The first matching extension settles the answer, since a name cannot end in both.
        if (const std::optional<std::string_view> stem = stemWithExtension(name, extension)) {
            return RecordingFileNames::isGeneratedStem(*stem);
        }
    }
    return false;
}

// Plain ASCII ranges, independent of the locale, unlike std::isalnum.
bool isLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

bool RecordingFileNames::isUsableId(const RecordingID& id) {
    // A slash would make the id a path into another folder, and a NUL would cut the name short in
    // system calls.
    std::string_view text = id.rawValue;
    return text != "." && text != ".." && text.find('/') == std::string_view::npos &&
           text.find('\0') == std::string_view::npos;
}

std::string RecordingFileNames::samplesFileName(const RecordingID& id) {
    std::string name = id.rawValue;
    name += '.';
    name += samplesExtension;
    return name;
}

std::string RecordingFileNames::metadataFileName(const RecordingID& id) {
    std::string name = id.rawValue;
    name += '.';
    name += metadataExtension;
    return name;
}

bool RecordingFileNames::isMetadataFileName(std::string_view name) {
    return stemWithExtension(name, metadataExtension).has_value();
}

std::optional<std::string_view> RecordingFileNames::samplesStem(std::string_view name) {
    return stemWithExtension(name, samplesExtension);
}

bool RecordingFileNames::isGeneratedStem(std::string_view stem) { return Uuid::parse(stem).has_value(); }

bool RecordingFileNames::isGeneratedTemporaryName(std::string_view name) {
    constexpr std::string_view infix = ".tmp-";
    constexpr std::size_t suffixLength = 6;
    // The minimum of 1 + 5 + 6 = 12 characters also keeps the subtractions below from wrapping
    // around.
    if (name.size() < 1 + infix.size() + suffixLength || name.front() != '.') {
        return false;
    }
    // Example: ".<uuid>.json.tmp-aB3x9Z" splits into the suffix "aB3x9Z" and the head
    // "<uuid>.json.tmp-"; without its infix the head must be a generated name.
    const std::string_view suffix = name.substr(name.size() - suffixLength);
    const std::string_view head = name.substr(1, name.size() - 1 - suffixLength);
    if (!head.ends_with(infix)) {
        return false;
    }
    for (const char c : suffix) {
        if (!isLetterOrDigit(c)) {
            return false;
        }
    }
    return isGeneratedRecordingFileName(head.substr(0, head.size() - infix.size()));
}

bool RecordingFileNames::isSetAsideName(std::string_view name) {
    // Searched from the end, and whatever follows the infix is accepted; just the part before it
    // is checked.
    const std::size_t infix = name.rfind(setAsideInfix);
    return infix != std::string_view::npos && isGeneratedRecordingFileName(name.substr(0, infix));
}

}  // namespace veska
