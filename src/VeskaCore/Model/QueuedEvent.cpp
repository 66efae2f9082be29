/*
 * Converts a queue notice between JSON and a record, and compares two such records. The place in
 * the queue is required, while the load figures and the time stamp may be missing.
 */
#include "VeskaCore/Model/QueuedEvent.h"

#include "VeskaCore/Model/TextEquality.h"

namespace veska {

QueuedEvent QueuedEvent::readJson(JsonObjectReader& reader) {
    QueuedEvent event;
    event.position = reader.required<std::uint32_t>("position");
    event.ahead = reader.required<std::uint32_t>("ahead");
    // Each load figure is read on its own, so active can be present without max_active, and users
    // must test both.
    event.active = reader.optional<std::uint32_t>("active");
    event.maxActive = reader.optional<std::uint32_t>("max_active");
    event.tSrvNs = reader.optional<std::uint64_t>("t_srv_ns");
    return event;
}

void QueuedEvent::writeJson(JsonObjectWriter& writer) const {
    writer.field("position", position);
    writer.field("ahead", ahead);
    writer.optionalField("active", active);
    writer.optionalField("max_active", maxActive);
    writer.optionalField("t_srv_ns", tSrvNs);
}

bool operator==(const QueuedEvent& a, const QueuedEvent& b) {
    return text_equality::equalFields(a.fields(), b.fields());
}

}  // namespace veska
