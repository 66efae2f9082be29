/*
 * Reads a paragraph message, in which only the text is required, and compares two such records.
 */
#include "VeskaCore/Model/ParaEvent.h"

#include "VeskaCore/Model/TextEquality.h"

namespace veska {

ParaEvent ParaEvent::readJson(JsonObjectReader& reader) {
    ParaEvent event;
    event.text = reader.required<std::string>("text");
    event.breaks = reader.lenient<std::vector<std::int64_t>>("breaks");
    // Takes the raw member so that one malformed range does not discard the others.
    event.uncertain = LenientPair::readList(reader.member("uncertain"));
    return event;
}

bool operator==(const ParaEvent& a, const ParaEvent& b) { return text_equality::equalFields(a.fields(), b.fields()); }

}  // namespace veska
