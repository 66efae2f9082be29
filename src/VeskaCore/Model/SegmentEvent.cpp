/*
 * Converts a settled segment between JSON and a record, and compares two such records. The index,
 * text and main times are required, and the rest may be missing.
 */
#include "VeskaCore/Model/SegmentEvent.h"

#include "VeskaCore/Model/TextEquality.h"

namespace veska {

SegmentEvent SegmentEvent::readJson(JsonObjectReader& reader) {
    SegmentEvent event;
    event.idx = reader.required<std::uint32_t>("idx");
    event.text = reader.required<std::string>("text");
    event.t0 = reader.required<double>("t0");
    event.t1 = reader.required<double>("t1");
    // The two estimates are independent, so one may be present without the other, and neither
    // replaces t0 or t1.
    event.estT0 = reader.optional<double>("est_t0");
    event.estT1 = reader.optional<double>("est_t1");
    event.lang = reader.optional<std::string>("lang");
    // An absent map stays empty as an optional, which differs from a present map with no entries.
    event.engineTexts = reader.optional<std::map<std::string, std::string>>("engine_texts");
    return event;
}

void SegmentEvent::writeJson(JsonObjectWriter& writer) const {
    writer.field("idx", idx);
    writer.field("text", text);
    writer.field("t0", t0);
    writer.field("t1", t1);
    writer.optionalField("est_t0", estT0);
    writer.optionalField("est_t1", estT1);
    writer.optionalField("lang", lang);
    writer.optionalField("engine_texts", engineTexts);
}

bool operator==(const SegmentEvent& a, const SegmentEvent& b) {
    return text_equality::equalFields(a.fields(), b.fields());
}

}  // namespace veska
