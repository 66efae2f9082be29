/*
 * Builds, writes and reads the message that opens a stream. The public constructor fixes the audio
 * format and takes only the client and the options, whereas readJson starts from the private
 * default constructor and takes each member from the text, so a decoded message may state another
 * format. Encoding runs the generic record encoder and replaces one kind of error.
 */
#include "VeskaCore/Model/ClientStartMessage.h"

#include <utility>

#include "VeskaCore/Model/AudioFrame.h"
#include "VeskaCore/Model/TextEquality.h"

namespace veska {

// The rate comes from AudioFrame, and "s16le" with one channel matches that type's payload, so a
// change to the frame layout has to be made here too.
ClientStartMessage::ClientStartMessage(std::string client, std::optional<std::vector<std::string>> langs,
                                       std::optional<bool> replay, std::optional<bool> para)
    : type("start"),
      sampleRate(AudioFrame::sampleRate),
      format("s16le"),
      channels(1),
      client(std::move(client)),
      langs(std::move(langs)),
      replay(replay),
      para(para) {}

JsonResult<std::string> ClientStartMessage::encodeToJSON() const {
    JsonResult<std::string> text = encodeJsonRecord(*this);
    // No field can hold NaN, so an unwritable value is text that is not UTF-8: reported for the whole
    // message.
    if (!text.ok() && text.error().kind == JsonError::Kind::invalidValue) {
        return fail(JsonError{JsonError::Kind::invalidValue, "Failed to convert encoded JSON to UTF-8", {}});
    }
    // Success and other kinds of error pass through unchanged, member path included.
    return text;
}

JsonResult<ClientStartMessage> ClientStartMessage::decode(std::string_view json) {
    return decodeJsonRecord<ClientStartMessage>(json);
}

ClientStartMessage ClientStartMessage::readJson(JsonObjectReader& reader) {
    ClientStartMessage message;
    message.type = reader.required<std::string>("type");
    message.sampleRate = reader.required<std::uint32_t>("sample_rate");
    message.format = reader.required<std::string>("format");
    message.channels = reader.required<std::uint32_t>("channels");
    message.client = reader.required<std::string>("client");
    // An absent list stays distinct from an empty one: the first is left out on writing, the
    // second is written.
    message.langs = reader.optional<std::vector<std::string>>("langs");
    message.replay = reader.optional<bool>("replay");
    message.para = reader.optional<bool>("para");
    return message;
}

void ClientStartMessage::writeJson(JsonObjectWriter& writer) const {
    writer.field("type", type)
        .field("sample_rate", sampleRate)
        .field("format", format)
        .field("channels", channels)
        .field("client", client)
        .optionalField("langs", langs)
        .optionalField("replay", replay)
        .optionalField("para", para);
}

bool operator==(const ClientStartMessage& a, const ClientStartMessage& b) {
    return text_equality::equalFields(a.fields(), b.fields());
}

}  // namespace veska
