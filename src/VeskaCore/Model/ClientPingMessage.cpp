/*
 * Encodes and decodes the ping message. Encoding tries the generic writer first and keeps
 * hand-built text as a fallback, while readJson and writeJson hold the member rules.
 */
#include "VeskaCore/Model/ClientPingMessage.h"

#include <charconv>

#include "VeskaCore/Model/TextEquality.h"

namespace veska {

JsonResult<std::string> ClientPingMessage::encodeToJSON() const {
    JsonObjectWriter writer;
    writeJson(writer);
    // Since t is an integer, only type can be unwritable, and the fallback puts the fixed "ping"
    // in its place.
    if (!writer.ok() && writer.error().kind == JsonError::Kind::invalidValue) {
        // The longest int64 takes 20 characters with its sign, so the conversion always fits and
        // ec needs no check.
        char digits[24];
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, t);
        std::string text = R"({"type":"ping","t":)";
        text.append(digits, end);
        text += '}';
        return text;
    }
    return std::move(writer).toText();
}

JsonResult<ClientPingMessage> ClientPingMessage::decode(std::string_view json) {
    return decodeJsonRecord<ClientPingMessage>(json);
}

ClientPingMessage ClientPingMessage::readJson(JsonObjectReader& reader) {
    ClientPingMessage message;
    message.type = reader.required<std::string>("type");
    message.t = reader.required<std::int64_t>("t");
    return message;
}

void ClientPingMessage::writeJson(JsonObjectWriter& writer) const { writer.field("type", type).field("t", t); }

bool operator==(const ClientPingMessage& a, const ClientPingMessage& b) {
    return a.t == b.t && text_equality::equal(a.type, b.type);
}

}  // namespace veska
