/*
 * Converts a preview message between JSON and a record, and compares two such records. Members
 * fall into three groups: required, replaced by a default when missing, and optional.
 */
#include "VeskaCore/Model/PreviewEvent.h"

#include "VeskaCore/Model/TextEquality.h"

namespace veska {

PreviewEvent PreviewEvent::readJson(JsonObjectReader& reader) {
    PreviewEvent event;
    // A missing win reads as 0, and the record does not remember that it was missing.
    event.win = reader.defaulted<std::uint32_t>("win", 0);
    event.text = reader.required<std::string>("text");
    event.t0 = reader.required<double>("t0");
    event.t1 = reader.required<double>("t1");
    event.engine = reader.optional<std::string>("engine");
    event.latencyMs = reader.optional<double>("latency_ms");
    event.sealed = reader.defaulted<bool>("sealed", false);
    event.lang = reader.optional<std::string>("lang");
    return event;
}

void PreviewEvent::writeJson(JsonObjectWriter& writer) const {
    writer.field("win", win);
    writer.field("text", text);
    writer.field("t0", t0);
    writer.field("t1", t1);
    writer.optionalField("engine", engine);
    writer.optionalField("latency_ms", latencyMs);
    // Written even when false, so a message that came without sealed goes out with it spelled out.
    writer.field("sealed", sealed);
    writer.optionalField("lang", lang);
}

bool operator==(const PreviewEvent& a, const PreviewEvent& b) {
    return text_equality::equalFields(a.fields(), b.fields());
}

}  // namespace veska
