/*
 * Maps the body of a final message to and from JSON. Only the text is required; the other members
 * stay empty when missing and are then left out on writing.
 */
#include "VeskaCore/Model/FinalEvent.h"

#include "VeskaCore/Model/TextEquality.h"

namespace veska {

FinalEvent FinalEvent::readJson(JsonObjectReader& reader) {
    FinalEvent event;
    event.text = reader.required<std::string>("text");
    event.nFrames = reader.optional<std::uint32_t>("n_frames");
    // Wider than the frame count, as 2,684,355 frames of 1600 samples already exceed 32 bits.
    event.nSamples = reader.optional<std::uint64_t>("n_samples");
    event.lang = reader.optional<std::string>("lang");
    event.langsUsed = reader.optional<std::vector<std::string>>("langs_used");
    // Takes the raw member instead of the strict optional read, which could fail the whole
    // transcript over one bad range.
    event.uncertain = LenientPair::readList(reader.member("uncertain"));
    event.fastPath = reader.optional<bool>("fast_path");
    // Taken from the message, not derived from the text.
    event.empty = reader.optional<bool>("empty");
    event.truncated = reader.optional<bool>("truncated");
    return event;
}

void FinalEvent::writeJson(JsonObjectWriter& writer) const {
    writer.field("text", text);
    writer.optionalField("n_frames", nFrames);
    writer.optionalField("n_samples", nSamples);
    writer.optionalField("lang", lang);
    writer.optionalField("langs_used", langsUsed);
    writer.optionalField("uncertain", uncertain);
    writer.optionalField("fast_path", fastPath);
    writer.optionalField("empty", empty);
    writer.optionalField("truncated", truncated);
}

bool operator==(const FinalEvent& a, const FinalEvent& b) { return text_equality::equalFields(a.fields(), b.fields()); }

}  // namespace veska
