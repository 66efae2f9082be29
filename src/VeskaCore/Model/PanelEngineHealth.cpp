/*
 * Reads and writes the health entry of one engine, where a missing member stays empty and is left
 * out again on writing.
 */
#include "VeskaCore/Model/PanelEngineHealth.h"

#include "VeskaCore/Support/Json.h"

namespace veska {

PanelEngineHealth PanelEngineHealth::readJson(JsonObjectReader& reader) {
    PanelEngineHealth health;
    health.degraded = reader.optional<bool>("degraded");
    health.consecutiveErrors = reader.optional<std::uint32_t>("consecutive_errors");
    health.sinceNs = reader.optional<std::uint64_t>("since_ns");
    return health;
}

void PanelEngineHealth::writeJson(JsonObjectWriter& writer) const {
    // The key names must stay the same as in readJson, or a written entry would not read back.
    writer.optionalField("degraded", degraded)
        .optionalField("consecutive_errors", consecutiveErrors)
        .optionalField("since_ns", sinceNs);
}

}  // namespace veska
