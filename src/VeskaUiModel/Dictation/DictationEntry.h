#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VeskaCore/Support/Json.h"
#include "VeskaCore/Support/Uuid.h"
#include "VeskaUiModel/Uncertain/UncertainSegment.h"
#include "VeskaUiModel/Uncertain/UncertainText.h"

namespace veska {

// One delivered final text in the dictation log, with the texts its rows show. Plain value; equality compares
// every field. Stored as JSON: id as an upper-case UUID, finishedAt as seconds since 2001-01-01T00:00:00Z.
//
// finishedAt is kept at the clock's precision in memory but stored as a double, so an entry read back equals
// the one written only when its time came from a stored number; reading and writing again is exact.
struct DictationEntry {
    Uuid id{Uuid::Bytes{}};
    std::string text;
    std::chrono::system_clock::time_point finishedAt;
    std::optional<std::string> appName;
    std::optional<std::uint64_t> latencyMs;
    std::int64_t uncertainCount = 0;
    UncertainRangeList uncertain;

    DictationEntry() = default;
    // Text and application name come from outside (the service, the window system): bytes that are not
    // UTF-8 are repaired to U+FFFD here, so a stored log can always be written. uncertainCount defaults to
    // the number of ranges.
    DictationEntry(Uuid id, std::string text, std::chrono::system_clock::time_point finishedAt,
                   std::optional<std::string> appName = std::nullopt,
                   std::optional<std::uint64_t> latencyMs = std::nullopt,
                   std::optional<std::int64_t> uncertainCount = std::nullopt, UncertainRangeList uncertain = {});

    // The text cut into plain and uncertain runs.
    std::vector<UncertainSegment> segments() const;

    // "HH:MM" of finishedAt in the process's local time zone (TZ), then " · " and the application name when
    // there is one. A time the zone cannot express shows as 00:00.
    std::string leftMeta() const;
    // "1.2 s · 2 uncertain": the latency and the uncertain-word count, each only when there is one; may be
    // empty.
    std::string rightMeta() const;
    // The text on one line (every run of white space becomes one blank); when longer than `limit`
    // user-perceived characters, its first `limit` characters with blanks trimmed and "…" appended.
    std::string preview(std::size_t limit) const;

    // Reads one entry: id, text and finishedAt are required; appName and latencyMs may be missing or null
    // but not of another type; unreadable uncertain ranges give none and an unreadable count the number of
    // ranges.
    static DictationEntry readJson(JsonObjectReader& reader);
    void writeJson(JsonObjectWriter& writer) const;

    friend bool operator==(const DictationEntry&, const DictationEntry&) = default;
};

}  // namespace veska
