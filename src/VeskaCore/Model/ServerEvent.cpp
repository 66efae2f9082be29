/*
 * Turns a service message into a typed event. Text is parsed to a document, the discriminator is
 * read from it, and a table picks the decoder that fills the matching record from the same reader.
 * A kind that is not in the table becomes an unknown event, not an error, so new kinds do not
 * break decoding.
 */
#include "VeskaCore/Model/ServerEvent.h"

#include <array>
#include <utility>

namespace veska {
namespace {

template <class Record>
JsonResult<ServerEvent> decodePayload(JsonObjectReader& reader) {
    Record record = Record::readJson(reader);
    // Record readers leave failures on the reader, so this check must come before the record is
    // wrapped, or a half-filled one would pass as an event.
    if (!reader.ok()) {
        return fail(reader.error());
    }
    return ServerEvent{std::move(record)};
}

struct KindEntry {
    std::string_view kind;
    JsonResult<ServerEvent> (*decode)(JsonObjectReader&);
};

// A new kind needs an entry here and its name in kCaseNames at the index of its variant
// alternative; the two tables are ordered differently.
constexpr std::array<KindEntry, 15> kKinds{{
    {"ack", decodePayload<AckEvent>},
    {"queued", decodePayload<QueuedEvent>},
    {"admitted", decodePayload<AdmittedEvent>},
    {"chunk", decodePayload<ChunkEvent>},
    {"partial", decodePayload<PartialEvent>},
    {"segment", decodePayload<SegmentEvent>},
    {"fused", decodePayload<FusedEvent>},
    {"preview", decodePayload<PreviewEvent>},
    {"lang", decodePayload<LangEvent>},
    {"final", decodePayload<FinalEvent>},
    {"para", decodePayload<ParaEvent>},
    {"pong", decodePayload<PongEvent>},
    {"sched", decodePayload<SchedEvent>},
    {"busy", decodePayload<BusyEvent>},
    {"error", decodePayload<ErrorEvent>},
}};

// Kind names in the order of the payload's alternatives.
constexpr std::array<std::string_view, std::variant_size_v<ServerEvent::Payload>> kCaseNames{
    "ack",  "queued", "admitted", "chunk", "partial", "segment", "fused", "preview",
    "lang", "final",  "para",     "pong",  "busy",    "error",   "",      "sched",
};

}  // namespace

JsonResult<ServerEvent> ServerEvent::decode(std::string_view text) {
    JsonResult<nlohmann::json> document = parseJson(text);
    if (!document) {
        return fail(document.error());
    }
    return fromJson(*document);
}

JsonResult<ServerEvent> ServerEvent::fromJson(const nlohmann::json& document) {
    JsonObjectReader reader(document);
    std::optional<std::string> kind = reader.optional<std::string>("ev");
    // The type member is consulted only when ev yields nothing, so ev wins when both are present.
    if (!kind) {
        kind = reader.optional<std::string>("type");
    }
    if (!reader.ok()) {
        return fail(reader.error());
    }
    if (!kind) {
        // A document without either member still decodes, marked by a fixed kind.
        return ServerEvent{UnknownEvent{std::string(UnknownEvent::missingDiscriminator)}};
    }
    for (const KindEntry& entry : kKinds) {
        if (entry.kind == *kind) {
            return entry.decode(reader);
        }
    }
    return ServerEvent{UnknownEvent{std::move(*kind)}};
}

std::string_view ServerEvent::kind() const {
    if (const auto* unknown = get<UnknownEvent>()) {
        return unknown->kind;
    }
    // The unknown case has returned above, so its empty slot in kCaseNames is not used.
    return kCaseNames[payload.index()];
}

}  // namespace veska
