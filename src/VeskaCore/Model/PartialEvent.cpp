/*
 * Converts an engine's interim text between JSON and a record, and compares two such records.
 */
#include "VeskaCore/Model/PartialEvent.h"

#include "VeskaCore/Model/TextEquality.h"

namespace veska {

PartialEvent PartialEvent::readJson(JsonObjectReader& reader) {
    PartialEvent event;
    event.engine = reader.required<std::string>("engine");
    event.idx = reader.required<std::uint32_t>("idx");
    event.text = reader.required<std::string>("text");
    // Stays empty when absent, so a message without the flag remains distinct from one that says
    // false.
    event.oracle = reader.optional<bool>("oracle");
    return event;
}

void PartialEvent::writeJson(JsonObjectWriter& writer) const {
    writer.field("engine", engine);
    writer.field("idx", idx);
    writer.field("text", text);
    writer.optionalField("oracle", oracle);
}

bool operator==(const PartialEvent& a, const PartialEvent& b) {
    // Equality sees only what fields() lists, so a new member must be added there to count.
    return text_equality::equalFields(a.fields(), b.fields());
}

}  // namespace veska
