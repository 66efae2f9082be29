/*
 * Maps the body of an error message to and from JSON, with code and message required and the retry
 * hints optional.
 */
#include "VeskaCore/Model/ErrorEvent.h"

#include "VeskaCore/Model/TextEquality.h"

namespace veska {

ErrorEvent ErrorEvent::readJson(JsonObjectReader& reader) {
    ErrorEvent event;
    // Kept as text, so a code this client does not know still reads.
    event.code = reader.required<std::string>("code");
    event.message = reader.required<std::string>("message");
    // Absent is a third state, not the same as false.
    event.retryable = reader.optional<bool>("retryable");
    event.retryAfterMs = reader.optional<std::uint64_t>("retry_after_ms");
    return event;
}

void ErrorEvent::writeJson(JsonObjectWriter& writer) const {
    writer.field("code", code);
    writer.field("message", message);
    writer.optionalField("retryable", retryable);
    writer.optionalField("retry_after_ms", retryAfterMs);
}

bool operator==(const ErrorEvent& a, const ErrorEvent& b) { return text_equality::equalFields(a.fields(), b.fields()); }

}  // namespace veska
