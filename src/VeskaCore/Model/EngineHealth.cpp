/*
 * Maps one engine's counters to and from JSON. Each is optional, so an empty object reads as a
 * record without counters, and an absent counter stays distinct from zero: a zero is written, an
 * absent one is not.
 */
#include "VeskaCore/Model/EngineHealth.h"

#include "VeskaCore/Support/Json.h"

namespace veska {

EngineHealth EngineHealth::readJson(JsonObjectReader& reader) {
    EngineHealth health;
    health.chunks = reader.optional<std::uint32_t>("chunks");
    health.placeholderCount = reader.optional<std::uint32_t>("placeholder_count");
    health.emptyCount = reader.optional<std::uint32_t>("empty_count");
    health.errors = reader.optional<std::uint32_t>("errors");
    return health;
}

void EngineHealth::writeJson(JsonObjectWriter& writer) const {
    writer.optionalField("chunks", chunks)
        .optionalField("placeholder_count", placeholderCount)
        .optionalField("empty_count", emptyCount)
        .optionalField("errors", errors);
}

}  // namespace veska
