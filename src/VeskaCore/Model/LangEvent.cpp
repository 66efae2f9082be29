/*
 * Translates the body of a language message between JSON and a record, and compares two such
 * records field by field.
 */
#include "VeskaCore/Model/LangEvent.h"

#include "VeskaCore/Model/TextEquality.h"

namespace veska {

LangEvent LangEvent::readJson(JsonObjectReader& reader) {
    LangEvent event;
    // A failed read is kept on the reader, not returned, so the record counts only once the caller
    // has checked reader.ok().
    event.lang = reader.required<std::string>("lang");
    event.p = reader.required<double>("p");
    event.t = reader.required<double>("t");
    event.src = reader.required<std::string>("src");
    event.ms = reader.optional<std::uint64_t>("ms");
    return event;
}

void LangEvent::writeJson(JsonObjectWriter& writer) const {
    writer.field("lang", lang);
    writer.field("p", p);
    writer.field("t", t);
    writer.field("src", src);
    writer.optionalField("ms", ms);
}

bool operator==(const LangEvent& a, const LangEvent& b) { return text_equality::equalFields(a.fields(), b.fields()); }

}  // namespace veska
