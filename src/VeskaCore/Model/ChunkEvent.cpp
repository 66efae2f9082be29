/*
 * Maps the body of a chunk message to and from JSON. The first five members are required when
 * reading; the last two stay empty when missing and are then left out on writing.
 */
#include "VeskaCore/Model/ChunkEvent.h"

#include "VeskaCore/Model/TextEquality.h"

namespace veska {

ChunkEvent ChunkEvent::readJson(JsonObjectReader& reader) {
    ChunkEvent event;
    event.engine = reader.required<std::string>("engine");
    event.idx = reader.required<std::uint32_t>("idx");
    event.t0 = reader.required<double>("t0");
    event.t1 = reader.required<double>("t1");
    event.final = reader.required<bool>("final");
    event.tSrvCutNs = reader.optional<std::uint64_t>("t_srv_cut_ns");
    event.lagMs = reader.optional<double>("lag_ms");
    return event;
}

void ChunkEvent::writeJson(JsonObjectWriter& writer) const {
    writer.field("engine", engine);
    writer.field("idx", idx);
    // JSON has no number for NaN or infinity, so the doubles must be finite to be carried.
    writer.field("t0", t0);
    writer.field("t1", t1);
    writer.field("final", final);
    writer.optionalField("t_srv_cut_ns", tSrvCutNs);
    writer.optionalField("lag_ms", lagMs);
}

// Equality covers what fields() lists, so a new member has to be added there too.
bool operator==(const ChunkEvent& a, const ChunkEvent& b) { return text_equality::equalFields(a.fields(), b.fields()); }

}  // namespace veska
