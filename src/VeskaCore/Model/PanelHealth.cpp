/*
 * Reads and writes the health of the whole panel, including a map from engine name to that
 * engine's own entry, and compares two such records.
 */
#include "VeskaCore/Model/PanelHealth.h"

#include "VeskaCore/Model/JsonRecordMap.h"
#include "VeskaCore/Model/TextEquality.h"
#include "VeskaCore/Support/Json.h"

namespace veska {

// Must stand before the functions that read and write the map, because a specialisation has to be
// declared before its first use.
template <>
struct JsonCodec<std::map<std::string, PanelEngineHealth>> : JsonRecordMapCodec<PanelEngineHealth> {};

PanelHealth PanelHealth::readJson(JsonObjectReader& reader) {
    PanelHealth health;
    health.down = reader.optional<bool>("down");
    health.reason = reader.optional<std::string>("reason");
    health.lastProbeOk = reader.optional<bool>("last_probe_ok");
    health.engines = reader.optional<std::map<std::string, PanelEngineHealth>>("engines");
    return health;
}

void PanelHealth::writeJson(JsonObjectWriter& writer) const {
    writer.optionalField("down", down)
        .optionalField("reason", reason)
        .optionalField("last_probe_ok", lastProbeOk)
        .optionalField("engines", engines);
}

// Flags are compared first, so the costlier text and map comparisons are skipped when those
// already differ.
bool operator==(const PanelHealth& a, const PanelHealth& b) {
    return a.down == b.down && a.lastProbeOk == b.lastProbeOk && text_equality::equal(a.reason, b.reason) &&
           text_equality::equal(a.engines, b.engines);
}

}  // namespace veska
