/*
 * Maps the body of a busy message to and from JSON. Reading fills in a missing delay or reason,
 * and writing puts both out regardless, so an empty object comes back with a delay of 0 and the
 * reason "busy".
 */
#include "VeskaCore/Model/BusyEvent.h"

#include "VeskaCore/Model/TextEquality.h"

namespace veska {

BusyEvent BusyEvent::readJson(JsonObjectReader& reader) {
    BusyEvent event;
    event.retryAfterMs = reader.defaulted<std::uint64_t>("retry_after_ms", 0);
    // This default applies to reading only; an event built directly starts with an empty reason.
    event.reason = reader.defaulted<std::string>("reason", std::string("busy"));
    event.queued = reader.optional<std::uint32_t>("queued");
    event.maxQueued = reader.optional<std::uint32_t>("max_queued");
    event.code = reader.optional<std::string>("code");
    return event;
}

void BusyEvent::writeJson(JsonObjectWriter& writer) const {
    writer.field("retry_after_ms", retryAfterMs);
    writer.field("reason", reason);
    writer.optionalField("queued", queued);
    writer.optionalField("max_queued", maxQueued);
    writer.optionalField("code", code);
}

bool operator==(const BusyEvent& a, const BusyEvent& b) { return text_equality::equalFields(a.fields(), b.fields()); }

}  // namespace veska
