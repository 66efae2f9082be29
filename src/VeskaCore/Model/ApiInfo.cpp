#include "VeskaCore/Model/ApiInfo.h"

#include "VeskaCore/Model/TextEquality.h"
#include "VeskaCore/Support/Json.h"
#include "VeskaCore/Support/Unicode.h"
#include "VeskaCore/Support/Url.h"

namespace veska {
namespace {

// Kept byte for byte when it is an https URL (any letter case) with a host: the user may be shown or sent to
// exactly what the service wrote. Anything else, plain http included, is dropped.
std::optional<std::string> sanitizeURL(std::optional<std::string> text) {
    if (!text) {
        return std::nullopt;
    }
    const auto url = Url::parse(*text);
    if (!url || !url->schemeIs("https") || !url->host()) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> sanitizeMessage(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    // Cut after trimming and not trimmed again: the cut may leave white space at the end.
    return unicode::graphemePrefix(unicode::trimmedText(*text), ApiInfo::maxMessageCharacters);
}

}  // namespace

ApiInfo::ApiInfo(std::int64_t major, std::optional<std::string> updateURL, std::optional<std::string> message)
    : major_(major), updateURL_(sanitizeURL(std::move(updateURL))), message_(sanitizeMessage(message)) {}

ApiInfo ApiInfo::readJson(JsonObjectReader& reader) {
    const auto major = reader.required<std::int64_t>("major");
    auto updateURL = reader.optional<std::string>("update_url");
    auto message = reader.optional<std::string>("message");
    return ApiInfo(major, std::move(updateURL), std::move(message));
}

void ApiInfo::writeJson(JsonObjectWriter& writer) const {
    writer.field("major", major_).optionalField("update_url", updateURL_).optionalField("message", message_);
}

bool operator==(const ApiInfo& a, const ApiInfo& b) {
    return a.major_ == b.major_ && text_equality::equal(a.updateURL_, b.updateURL_) &&
           text_equality::equal(a.message_, b.message_);
}

}  // namespace veska
