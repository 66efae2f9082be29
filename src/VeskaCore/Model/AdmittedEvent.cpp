/*
 * Reads, writes and compares the admission message's three members, each of which may be absent
 * without failing the read.
 */
#include "VeskaCore/Model/AdmittedEvent.h"

#include "VeskaCore/Model/TextEquality.h"

namespace veska {

AdmittedEvent AdmittedEvent::readJson(JsonObjectReader& reader) {
    AdmittedEvent event;
    event.uid = reader.optional<std::string>("uid");
    event.queuedMs = reader.optional<std::uint64_t>("queued_ms");
    event.bufferedS = reader.optional<double>("buffered_s");
    return event;
}

void AdmittedEvent::writeJson(JsonObjectWriter& writer) const {
    writer.optionalField("uid", uid);
    writer.optionalField("queued_ms", queuedMs);
    writer.optionalField("buffered_s", bufferedS);
}

// Equality sees just what fields() ties together; a member missing from that tuple would be
// ignored here.
bool operator==(const AdmittedEvent& a, const AdmittedEvent& b) {
    return text_equality::equalFields(a.fields(), b.fields());
}

}  // namespace veska
