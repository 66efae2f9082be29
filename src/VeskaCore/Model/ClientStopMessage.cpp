/*
 * Decodes the stop message and compares two of them. Encoding uses fixed text, so a type read here
 * does not affect it.
 */
#include "VeskaCore/Model/ClientStopMessage.h"

#include "VeskaCore/Model/TextEquality.h"

namespace veska {

JsonResult<ClientStopMessage> ClientStopMessage::decode(std::string_view json) {
    return decodeJsonRecord<ClientStopMessage>(json);
}

ClientStopMessage ClientStopMessage::readJson(JsonObjectReader& reader) {
    ClientStopMessage message;
    // Must be present, but its value is not compared with "stop".
    message.type = reader.required<std::string>("type");
    return message;
}

bool operator==(const ClientStopMessage& a, const ClientStopMessage& b) { return text_equality::equal(a.type, b.type); }

}  // namespace veska
