/*
 * Maps the body of a fused message to and from JSON. The call index, segment ids and text must be
 * present when reading; the rest may be missing.
 */
#include "VeskaCore/Model/FusedEvent.h"

#include "VeskaCore/Model/TextEquality.h"

namespace veska {

FusedEvent FusedEvent::readJson(JsonObjectReader& reader) {
    FusedEvent event;
    event.callIndex = reader.required<std::uint32_t>("call_index");
    event.segmentIds = reader.required<std::vector<std::uint32_t>>("segment_ids");
    event.text = reader.required<std::string>("text");
    event.fusedSource = reader.optional<std::string>("fused_source");
    // The two estimates are read independently, so an event may hold one without the other.
    event.estT0 = reader.optional<double>("est_t0");
    event.estT1 = reader.optional<double>("est_t1");
    event.lang = reader.optional<std::string>("lang");
    return event;
}

void FusedEvent::writeJson(JsonObjectWriter& writer) const {
    writer.field("call_index", callIndex);
    // Required, so the list is written even when it has no ids.
    writer.field("segment_ids", segmentIds);
    writer.field("text", text);
    writer.optionalField("fused_source", fusedSource);
    writer.optionalField("est_t0", estT0);
    writer.optionalField("est_t1", estT1);
    writer.optionalField("lang", lang);
}

bool operator==(const FusedEvent& a, const FusedEvent& b) { return text_equality::equalFields(a.fields(), b.fields()); }

}  // namespace veska
