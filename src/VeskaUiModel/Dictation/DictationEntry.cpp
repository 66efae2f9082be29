/*
 * Turns one dictated text into the strings its row shows and into its stored JSON, and back. The
 * constructor repairs invalid UTF-8 on the way in and writeJson() does so again on the way out,
 * while the row texts are computed from the fields at each call. readJson() reports problems
 * through the reader, so the entry it returns counts only while the reader is still ok.
 */
#include "VeskaUiModel/Dictation/DictationEntry.h"

#include <ctime>

#include "VeskaCore/Support/ReferenceDate.h"
#include "VeskaCore/Support/Unicode.h"
#include "VeskaUiModel/Text/UiString.h"

namespace veska {
namespace {

std::string repairedText(std::string text) { return unicode::isValidUtf8(text) ? text : unicode::decodeLossy(text); }

std::optional<std::string> repairedText(std::optional<std::string> text) {
    if (!text) {
        return std::nullopt;
    }
    return repairedText(std::move(*text));
}

void appendTwoDigits(std::string& out, int value) {
    // The tens digit comes first and zero is kept, so 7 gives "07" and 23 gives "23"; a value of
    // 100 or more would lose its hundreds.
    out.push_back(static_cast<char>('0' + value / 10 % 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

// A grapheme cluster counts as white space by its first scalar, so "\r\n" is one separator.
bool isWhiteSpaceCluster(std::string_view cluster) {
    return !cluster.empty() && unicode::isWhiteSpaceProperty(unicode::decodeScalar(cluster, 0).scalar);
}

}  // namespace

// Members are initialised in declaration order, so uncertainCount reads the parameter's size
// before the list is moved into the last member; declaring uncertain ahead of it would make the
// default count wrong. Three ranges without a count give 3, while an explicit 0 is kept as 0.
DictationEntry::DictationEntry(Uuid id, std::string text, std::chrono::system_clock::time_point finishedAt,
                               std::optional<std::string> appName, std::optional<std::uint64_t> latencyMs,
                               std::optional<std::int64_t> uncertainCount, UncertainRangeList uncertain)
    : id(id),
      text(repairedText(std::move(text))),
      finishedAt(finishedAt),
      appName(repairedText(std::move(appName))),
      latencyMs(latencyMs),
      uncertainCount(uncertainCount.value_or(static_cast<std::int64_t>(uncertain.size()))),
      uncertain(std::move(uncertain)) {}

std::vector<UncertainSegment> DictationEntry::segments() const { return UncertainText::segments(text, uncertain); }

std::string DictationEntry::leftMeta() const {
    // Rounds down rather than toward zero, so half a second before the epoch is second -1 and
    // shows as 23:59 in UTC, not 00:00.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(finishedAt.time_since_epoch()).count();
    int hour = 0;
    int minute = 0;
    std::tm local{};
    const auto unixSeconds = static_cast<std::time_t>(seconds);
    if (::localtime_r(&unixSeconds, &local) != nullptr) {
        hour = local.tm_hour;
        minute = local.tm_min;
    }
    std::string out;
    appendTwoDigits(out, hour);
    out.push_back(':');
    appendTwoDigits(out, minute);
    if (appName && !appName->empty()) {
        out += " · ";
        out += *appName;
    }
    return out;
}

std::string DictationEntry::rightMeta() const {
    std::string out;
    if (latencyMs) {
        out = UiStrings::secondsText(*latencyMs) + " s";
    }
    // A count read from JSON is not range-checked, so a negative one is hidden here just like
    // zero.
    if (uncertainCount > 0) {
        if (!out.empty()) {
            out += " · ";
        }
        out += UiStrings::format(UiString::historyUncertain, uncertainCount);
    }
    return out;
}

std::string DictationEntry::preview(std::size_t limit) const {
    std::vector<std::string_view> clusters;
    bool pendingBlank = false;
    for (std::string_view cluster : unicode::graphemeClusters(text)) {
        if (isWhiteSpaceCluster(cluster)) {
            // The blank is only noted here and added once another visible cluster follows, so
            // white space at either end never counts toward the limit: " a  b " becomes "a", " ",
            // "b" and fits a limit of 3.
            pendingBlank = !clusters.empty();
            continue;
        }
        if (pendingBlank) {
            clusters.push_back(" ");
            pendingBlank = false;
        }
        clusters.push_back(cluster);
    }
    const bool cut = clusters.size() > limit;
    if (cut) {
        clusters.resize(limit);
        // The cut may fall right after a blank: "ab cd" with limit 3 leaves "ab ", which is
        // trimmed and shown as "ab…". With limit 0 a text that is not blank shows only "…".
        while (!clusters.empty() && (clusters.back() == " " || clusters.back() == "\t")) {
            clusters.pop_back();
        }
    }
    std::string out;
    for (std::string_view cluster : clusters) {
        out += cluster;
    }
    if (cut) {
        out += "…";
    }
    return out;
}

DictationEntry DictationEntry::readJson(JsonObjectReader& reader) {
    DictationEntry entry;
    const auto idText = reader.required<std::string>("id");
    // required() hands back a plain string even when it failed, so ok() is tested first; otherwise
    // a missing id would go on to be reported as a malformed one.
    if (reader.ok()) {
        if (std::optional<Uuid> id = Uuid::parse(idText)) {
            entry.id = *id;
        } else {
            reader.fail({JsonError::Kind::corruptData, "not a UUID", "id"});
        }
    }
    entry.text = reader.required<std::string>("text");
    const auto finishedAt = reader.required<double>("finishedAt");
    if (reader.ok()) {
        // A finite double can still lie far outside the clock's range, 1e300 for instance, so the
        // conversion may refuse it.
        if (auto time = ReferenceDate::fromSecondsSinceReference(finishedAt)) {
            entry.finishedAt = *time;
        } else {
            reader.fail({JsonError::Kind::outOfRange, "a time the clock cannot hold", "finishedAt"});
        }
    }
    entry.appName = reader.optional<std::string>("appName");
    entry.latencyMs = reader.optional<std::uint64_t>("latencyMs");
    // The ranges are read before the count because their number is the count's fallback.
    entry.uncertain = reader.lenient<UncertainRangeList>("uncertain").value_or(UncertainRangeList{});
    entry.uncertainCount =
        reader.lenient<std::int64_t>("uncertainCount").value_or(static_cast<std::int64_t>(entry.uncertain.size()));
    return entry;
}

// The names must match those in readJson(): renaming id, text or finishedAt on one side makes
// stored entries unreadable, and renaming another field silently loses its value.
void DictationEntry::writeJson(JsonObjectWriter& writer) const {
    // Entries made through the constructor or read from JSON hold valid text already; a field assigned
    // later is repaired here rather than failing the whole log.
    writer.field("id", id.text())
        .field("text", repairedText(text))
        .field("finishedAt", ReferenceDate::secondsSinceReference(finishedAt))
        .optionalField("appName", repairedText(appName))
        .optionalField("latencyMs", latencyMs)
        .field("uncertainCount", uncertainCount)
        .field("uncertain", uncertain);
}

}  // namespace veska
