#pragma once

#include <string_view>
#include <variant>

#include "VeskaCore/Model/AckEvent.h"
#include "VeskaCore/Model/AdmittedEvent.h"
#include "VeskaCore/Model/BusyEvent.h"
#include "VeskaCore/Model/ChunkEvent.h"
#include "VeskaCore/Model/ErrorEvent.h"
#include "VeskaCore/Model/FinalEvent.h"
#include "VeskaCore/Model/FusedEvent.h"
#include "VeskaCore/Model/LangEvent.h"
#include "VeskaCore/Model/ParaEvent.h"
#include "VeskaCore/Model/PartialEvent.h"
#include "VeskaCore/Model/PongEvent.h"
#include "VeskaCore/Model/PreviewEvent.h"
#include "VeskaCore/Model/QueuedEvent.h"
#include "VeskaCore/Model/SchedEvent.h"
#include "VeskaCore/Model/SegmentEvent.h"
#include "VeskaCore/Model/UnknownEvent.h"
#include "VeskaCore/Support/Json.h"

namespace veska {

// One message of the dictation service: a JSON object whose "ev" (or, when "ev" is missing or null, "type")
// names the kind, with the payload's members beside it.
struct ServerEvent {
    using Payload = std::variant<AckEvent, QueuedEvent, AdmittedEvent, ChunkEvent, PartialEvent, SegmentEvent,
                                 FusedEvent, PreviewEvent, LangEvent, FinalEvent, ParaEvent, PongEvent, BusyEvent,
                                 ErrorEvent, UnknownEvent, SchedEvent>;

    Payload payload;

    // Decodes the UTF-8 text of one message. Fails for text that is not UTF-8 ("Invalid UTF-8 string", empty
    // member path), malformed JSON, a value that is not an object, a discriminator that is neither text nor
    // null, or a payload that breaks its record's rules. An unknown or missing kind is an UnknownEvent, not a
    // failure. Pure; safe on any thread.
    static JsonResult<ServerEvent> decode(std::string_view text);
    // The same from a parsed document.
    static JsonResult<ServerEvent> fromJson(const nlohmann::json& document);

    template <class T>
    const T* get() const {
        return std::get_if<T>(&payload);
    }
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(payload);
    }

    // The kind as the service names it ("ack", "partial", …), or the received kind of an UnknownEvent.
    std::string_view kind() const;

    friend bool operator==(const ServerEvent&, const ServerEvent&) = default;
};

}  // namespace veska
