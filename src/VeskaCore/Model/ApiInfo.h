#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veska {

class JsonObjectReader;
class JsonObjectWriter;

// The service's notice that this client is outdated. Immutable value. Every instance, however it was made,
// holds an update URL that is absent or the exact text of an https URL with a host, and a message that is
// absent or trimmed and then cut to at most 200 extended grapheme clusters.
class ApiInfo {
public:
    static constexpr std::size_t maxMessageCharacters = 200;

    // Major 0 with no URL and no message; decoders fill it in.
    ApiInfo() = default;
    ApiInfo(std::int64_t major, std::optional<std::string> updateURL, std::optional<std::string> message);

    std::int64_t major() const { return major_; }
    const std::optional<std::string>& updateURL() const { return updateURL_; }
    const std::optional<std::string>& message() const { return message_; }

    // JSON object: "major" required (an integer that fits int64); "update_url" and "message" optional strings
    // (missing or null is absent). Other members are ignored. Read texts pass the same rules as the constructor.
    static ApiInfo readJson(JsonObjectReader& reader);
    void writeJson(JsonObjectWriter& writer) const;

    // Texts compare by canonical equivalence.
    friend bool operator==(const ApiInfo& a, const ApiInfo& b);

private:
    std::int64_t major_ = 0;
    std::optional<std::string> updateURL_;
    std::optional<std::string> message_;
};

}  // namespace veska
