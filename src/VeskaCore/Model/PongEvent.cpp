/*
 * Converts the answer to a ping between JSON and a record, and compares two such records.
 */
#include "VeskaCore/Model/PongEvent.h"

#include "VeskaCore/Model/TextEquality.h"

namespace veska {

PongEvent PongEvent::readJson(JsonObjectReader& reader) {
    PongEvent event;
    event.t = reader.required<std::int64_t>("t");
    // Left empty when the message has no such member, which keeps absence apart from a stamp of
    // zero.
    event.tSrvNs = reader.optional<std::uint64_t>("t_srv_ns");
    return event;
}

void PongEvent::writeJson(JsonObjectWriter& writer) const {
    writer.field("t", t);
    writer.optionalField("t_srv_ns", tSrvNs);
}

bool operator==(const PongEvent& a, const PongEvent& b) { return text_equality::equalFields(a.fields(), b.fields()); }

}  // namespace veska
