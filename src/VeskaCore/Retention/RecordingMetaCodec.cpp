#include "VeskaCore/Retention/RecordingMetaCodec.h"

#include <optional>
#include <string>

#include "VeskaCore/Retention/RecordingFileNames.h"
#include "VeskaCore/Support/Iso8601Date.h"
#include "VeskaCore/Support/Json.h"

namespace veska {
namespace {

using Clock = std::chrono::system_clock;

// "YYYY-MM-DDThh:mm:ss.fffZ" without its fraction (one to nine digits), which is valid ISO 8601 as other
// writers of the file (another version, a person) may give it; the fraction is dropped as the writer drops it.
std::optional<std::string> wholeSecondsOf(std::string_view text) {
    constexpr std::size_t kSecondsEnd = 19;
    if (text.size() < kSecondsEnd + 3 || text.size() > kSecondsEnd + 11 || text[kSecondsEnd] != '.' ||
        text.back() != 'Z') {
        return std::nullopt;
    }
    for (const char c : text.substr(kSecondsEnd + 1, text.size() - kSecondsEnd - 2)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    std::string whole(text.substr(0, kSecondsEnd));
    whole += 'Z';
    return whole;
}

// Reads a date member's text; a text that does not parse fails the whole object. Only called while the
// reader is still good, so the first fault stays the one reported.
Clock::time_point readDate(JsonObjectReader& reader, std::string_view key, const std::string& text) {
    if (!reader.ok()) {
        return {};
    }
    std::optional<Clock::time_point> time = Iso8601Date::parse(text);
    if (!time) {
        if (const std::optional<std::string> whole = wholeSecondsOf(text)) {
            time = Iso8601Date::parse(*whole);
        }
    }
    if (!time) {
        reader.fail(
            {JsonError::Kind::corruptData, "expected a date of the form YYYY-MM-DDThh:mm:ss[.fff]Z", std::string(key)});
        return {};
    }
    return *time;
}

}  // namespace

JsonResult<std::string> RecordingMetaCodec::encode(const RecordingMeta& meta) {
    std::optional<std::string> textArrivedAt;
    if (meta.textArrivedAt) {
        textArrivedAt = Iso8601Date::format(*meta.textArrivedAt);
    }
    JsonObjectWriter writer;
    writer.field("id", meta.id.rawValue)
        .field("createdAt", Iso8601Date::format(meta.createdAt))
        .optionalField("textArrivedAt", textArrivedAt)
        .field("isWaiting", meta.isWaiting);
    return std::move(writer).toText();
}

JsonResult<RecordingMeta> RecordingMetaCodec::decode(std::string_view bytes) {
    JsonResult<nlohmann::json> document = parseJson(bytes);
    if (!document) {
        return fail(document.error());
    }
    JsonObjectReader reader(*document);
    std::string id = reader.required<std::string>("id");
    std::string createdAt = reader.required<std::string>("createdAt");
    std::optional<std::string> textArrivedAt = reader.optional<std::string>("textArrivedAt");
    const bool isWaiting = reader.required<bool>("isWaiting");

    RecordingMeta meta{RecordingID(std::move(id)), readDate(reader, "createdAt", createdAt), std::nullopt, isWaiting};
    if (textArrivedAt) {
        meta.textArrivedAt = readDate(reader, "textArrivedAt", *textArrivedAt);
    }
    if (reader.ok() && !RecordingFileNames::isUsableId(meta.id)) {
        reader.fail({JsonError::Kind::corruptData, "the id cannot name a recording's files", "id"});
    }
    return reader.finish(std::move(meta));
}

}  // namespace veska
