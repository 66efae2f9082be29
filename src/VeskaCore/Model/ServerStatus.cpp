/*
 * Maps the status document between JSON text and the ServerStatus value. The two entry points hand
 * the work to the shared record helpers, while readJson and writeJson hold the key names, which
 * must match for a document to survive a round trip. A new field therefore has to be added to both
 * of them and to the equality as well.
 */
#include "VeskaCore/Model/ServerStatus.h"

#include "VeskaCore/Model/JsonRecordMap.h"
#include "VeskaCore/Model/TextEquality.h"
#include "VeskaCore/Support/Json.h"

namespace veska {

// Has to stand ahead of the first use of this map's codec, because C++ does not allow a
// specialization after the template was instantiated for the same type.
template <>
struct JsonCodec<std::map<std::string, EngineHealth>> : JsonRecordMapCodec<EngineHealth> {};

JsonResult<ServerStatus> ServerStatus::decode(std::string_view bytes) { return decodeJsonRecord<ServerStatus>(bytes); }

JsonResult<std::string> ServerStatus::encode() const { return encodeJsonRecord(*this); }

// The return type has no room for a failure, so a bad member is reported through the reader and
// not by the status returned here.
ServerStatus ServerStatus::readJson(JsonObjectReader& reader) {
    ServerStatus status;
    status.active = reader.optional<std::uint32_t>("active");
    status.maxActive = reader.optional<std::uint32_t>("max_active");
    status.queued = reader.optional<std::uint32_t>("queued");
    status.maxQueued = reader.optional<std::uint32_t>("max_queued");
    status.version = reader.optional<std::string>("version");
    status.backend = reader.optional<std::string>("backend");
    status.draining = reader.optional<bool>("draining");
    status.langs = reader.optional<std::vector<std::string>>("langs");
    status.autoMax = reader.optional<std::uint32_t>("auto_max");
    status.engineHealth = reader.optional<std::map<std::string, EngineHealth>>("engine_health");
    status.panelHealth = reader.optional<PanelHealth>("panel_health");
    // An outdated-client notice the client cannot read must not hide the rest of the document.
    status.api = reader.lenient<ApiInfo>("api");
    return status;
}

// An "api" that could not be read is absent by now, so encoding a decoded document drops that key.
void ServerStatus::writeJson(JsonObjectWriter& writer) const {
    writer.optionalField("active", active)
        .optionalField("max_active", maxActive)
        .optionalField("queued", queued)
        .optionalField("max_queued", maxQueued)
        .optionalField("version", version)
        .optionalField("backend", backend)
        .optionalField("draining", draining)
        .optionalField("langs", langs)
        .optionalField("auto_max", autoMax)
        .optionalField("engine_health", engineHealth)
        .optionalField("panel_health", panelHealth)
        .optionalField("api", api);
}

// Not defaulted, because the default would compare texts byte by byte. Two absent fields are
// equal, but an absent text differs from an empty one.
bool operator==(const ServerStatus& a, const ServerStatus& b) {
    return a.active == b.active && a.maxActive == b.maxActive && a.queued == b.queued && a.maxQueued == b.maxQueued &&
           text_equality::equal(a.version, b.version) && text_equality::equal(a.backend, b.backend) &&
           a.draining == b.draining && text_equality::equal(a.langs, b.langs) && a.autoMax == b.autoMax &&
           text_equality::equal(a.engineHealth, b.engineHealth) && a.panelHealth == b.panelHealth && a.api == b.api;
}

}  // namespace veska
