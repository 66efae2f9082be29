#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "VeskaCore/Support/Json.h"

namespace veska {

// The text message that opens a stream: audio format, client identifier and the take's options.
struct ClientStartMessage {
    std::string type;
    std::uint32_t sampleRate = 0;
    std::string format;
    std::uint32_t channels = 0;
    std::string client;
    std::optional<std::vector<std::string>> langs;
    std::optional<bool> replay;
    std::optional<bool> para;

    // Sets type "start", 16000 Hz, "s16le" and one channel; the application passes
    // VeskaVersion::clientIdentifier as `client`.
    ClientStartMessage(std::string client, std::optional<std::vector<std::string>> langs, std::optional<bool> replay,
                       std::optional<bool> para);

    // Compact JSON; absent options are left out. Fails only for text that is not UTF-8, with the description
    // "Failed to convert encoded JSON to UTF-8" and an empty member path.
    JsonResult<std::string> encodeToJSON() const;

    // Reads every member by its key (no check of "type"); only the service side decodes these.
    static JsonResult<ClientStartMessage> decode(std::string_view json);
    static ClientStartMessage readJson(JsonObjectReader& reader);
    void writeJson(JsonObjectWriter& writer) const;

    auto fields() const { return std::tie(type, sampleRate, format, channels, client, langs, replay, para); }
    friend bool operator==(const ClientStartMessage& a, const ClientStartMessage& b);

private:
    ClientStartMessage() = default;
};

}  // namespace veska
