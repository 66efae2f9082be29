#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "VeskaCore/Support/Json.h"

namespace veska {

// A keep-alive probe; the service answers with a pong event carrying the same `t`.
struct ClientPingMessage {
    std::string type = "ping";
    std::int64_t t = 0;

    explicit ClientPingMessage(std::int64_t t) : t(t) {}

    // Falls back to text built by hand if the encoder's output is not UTF-8, so it fails only when the
    // encoder itself does.
    JsonResult<std::string> encodeToJSON() const;

    static JsonResult<ClientPingMessage> decode(std::string_view json);
    static ClientPingMessage readJson(JsonObjectReader& reader);
    void writeJson(JsonObjectWriter& writer) const;

    friend bool operator==(const ClientPingMessage& a, const ClientPingMessage& b);

private:
    ClientPingMessage() = default;
};

}  // namespace veska
