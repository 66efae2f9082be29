#pragma once

#include <string>
#include <string_view>

#include "VeskaCore/Support/Json.h"

namespace veska {

// The text message that ends a take's audio. Its text is fixed, so sending it can never fail.
struct ClientStopMessage {
    static constexpr std::string_view text = R"({"type":"stop"})";

    std::string type = "stop";

    std::string encodeToJSON() const { return std::string(text); }

    static JsonResult<ClientStopMessage> decode(std::string_view json);
    static ClientStopMessage readJson(JsonObjectReader& reader);

    friend bool operator==(const ClientStopMessage& a, const ClientStopMessage& b);
};

}  // namespace veska
