/*
 * Maps the acknowledgement to and from its JSON members and compares two of them. Reader and
 * writer spell the same eight wire names separately, so a name changed on one side only would stop
 * a written event from reading back whole.
 */
#include "VeskaCore/Model/AckEvent.h"

#include "VeskaCore/Model/TextEquality.h"

namespace veska {

AckEvent AckEvent::readJson(JsonObjectReader& reader) {
    AckEvent event;
    event.seq = reader.optional<std::uint32_t>("seq");
    event.tCliSendNs = reader.optional<std::uint64_t>("t_cli_send_ns");
    event.tSrvRxNs = reader.optional<std::uint64_t>("t_srv_rx_ns");
    event.format = reader.optional<std::string>("format");
    event.sampleRate = reader.optional<std::int64_t>("sample_rate");
    event.langs = reader.optional<std::vector<std::string>>("langs");
    event.replayMaxRate = reader.optional<double>("replay_max_rate");
    event.para = reader.optional<bool>("para");
    return event;
}

void AckEvent::writeJson(JsonObjectWriter& writer) const {
    writer.optionalField("seq", seq);
    writer.optionalField("t_cli_send_ns", tCliSendNs);
    writer.optionalField("t_srv_rx_ns", tSrvRxNs);
    writer.optionalField("format", format);
    writer.optionalField("sample_rate", sampleRate);
    writer.optionalField("langs", langs);
    writer.optionalField("replay_max_rate", replayMaxRate);
    writer.optionalField("para", para);
}

// Compares through the tuple from fields(), so a new member takes part in equality only once it is
// added there as well as to the reader and writer.
bool operator==(const AckEvent& a, const AckEvent& b) { return text_equality::equalFields(a.fields(), b.fields()); }

}  // namespace veska
