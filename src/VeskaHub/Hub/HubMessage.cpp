/*
 * Translates hub messages between JSON bytes and the HubMessage variant. Decoding has two stages:
 * the known members are first read into one flat record of optionals, then that record becomes the
 * case its type names, provided the members that case needs are there. Encoding goes straight from
 * the active case to a writer that emits its members in sorted order. Refused input comes back as
 * an empty optional, and a message that cannot be written as an empty string.
 */
#include "VeskaHub/Hub/HubMessage.h"

#include <iterator>

#include "VeskaCore/Support/Json.h"

namespace veska {
namespace hub_message_detail {

// Both flags are optional here so that build() can tell an absent flag from a false one, which
// HubCaps cannot express.
struct WireCaps {
    std::optional<bool> html;
    std::optional<bool> uncertainMarks;

    static WireCaps readJson(JsonObjectReader& reader) {
        WireCaps caps;
        caps.html = reader.optional<bool>("html");
        caps.uncertainMarks = reader.optional<bool>("uncertainMarks");
        return caps;
    }
    void writeJson(JsonObjectWriter& writer) const {
        writer.optionalField("html", html).optionalField("uncertainMarks", uncertainMarks);
    }
};

// Every member any message may carry, each read with its own type whatever the message turns out to be: a
// hello carrying "n" as text is refused like a ping would be.
struct Wire {
    std::optional<std::int64_t> proto;
    std::optional<std::string> type;
    std::optional<std::string> kind;
    std::optional<std::string> version;
    std::optional<WireCaps> caps;
    std::optional<bool> canInsert;
    std::optional<std::string> docKey;
    std::optional<std::string> title;
    std::optional<std::string> takeId;
    std::optional<std::string> state;
    std::optional<std::string> text;
    std::optional<std::vector<std::vector<std::int64_t>>> uncertain;
    std::optional<bool> ok;
    std::optional<std::string> how;
    std::optional<std::string> error;
    std::optional<bool> late;
    std::optional<std::int64_t> n;

    // A member of the wrong type is not reported from here; the reader keeps that state, so the
    // record must not be used until reader.ok() has been asked.
    static Wire readJson(JsonObjectReader& reader) {
        Wire wire;
        wire.proto = reader.optional<std::int64_t>("proto");
        wire.type = reader.optional<std::string>("type");
        wire.kind = reader.optional<std::string>("kind");
        wire.version = reader.optional<std::string>("version");
        wire.caps = reader.optional<WireCaps>("caps");
        wire.canInsert = reader.optional<bool>("canInsert");
        wire.docKey = reader.optional<std::string>("docKey");
        wire.title = reader.optional<std::string>("title");
        wire.takeId = reader.optional<std::string>("takeId");
        wire.state = reader.optional<std::string>("state");
        wire.text = reader.optional<std::string>("text");
        wire.uncertain = reader.optional<std::vector<std::vector<std::int64_t>>>("uncertain");
        wire.ok = reader.optional<bool>("ok");
        wire.how = reader.optional<std::string>("how");
        wire.error = reader.optional<std::string>("error");
        wire.late = reader.optional<bool>("late");
        wire.n = reader.optional<std::int64_t>("n");
        return wire;
    }
};

// Tests presence, not value: a canInsert of false or an empty docKey counts as present.
template <class... T>
bool allPresent(const std::optional<T>&... fields) {
    return (fields.has_value() && ...);
}

// Moves the strings out of the record, so one record serves for one call. Each branch checks its
// required members before it dereferences them.
std::optional<HubMessage> build(Wire& w) {
    if (!w.proto || *w.proto != 1 || !w.type) {
        return std::nullopt;
    }
    // This refers into the record, so w.type must not be moved from while the comparisons below
    // still need it.
    const std::string& type = *w.type;
    if (type == "hello") {
        // The second call dereferences w.caps and must stay behind the first, whose failure skips
        // it. A hello whose caps hold only html is refused.
        if (!allPresent(w.kind, w.version, w.caps) || !allPresent(w.caps->html, w.caps->uncertainMarks)) {
            return std::nullopt;
        }
        return HubMessage::Hello{std::move(*w.kind), std::move(*w.version),
                                 HubCaps{*w.caps->html, *w.caps->uncertainMarks}};
    }
    if (type == "welcome") {
        if (!w.version) {
            return std::nullopt;
        }
        return HubMessage::Welcome{std::move(*w.version)};
    }
    if (type == "focus") {
        if (!allPresent(w.canInsert, w.docKey)) {
            return std::nullopt;
        }
        // The title moves over as an optional, so a focus without one still decodes.
        return HubMessage::Focus{*w.canInsert, std::move(*w.docKey), std::move(w.title)};
    }
    if (type == "take") {
        if (!allPresent(w.takeId, w.state)) {
            return std::nullopt;
        }
        return HubMessage::Take{std::move(*w.takeId), std::move(*w.state)};
    }
    if (type == "final") {
        // A final with nothing uncertain must still carry an empty list; without the member it is
        // refused.
        if (!allPresent(w.takeId, w.text, w.uncertain)) {
            return std::nullopt;
        }
        return HubMessage::Final{std::move(*w.takeId), std::move(*w.text), std::move(*w.uncertain)};
    }
    if (type == "inserted") {
        if (!allPresent(w.takeId, w.ok, w.how)) {
            return std::nullopt;
        }
        // Nothing ties error to ok: a message with ok true and an error text decodes as it stands.
        return HubMessage::Inserted{std::move(*w.takeId), *w.ok, std::move(*w.how), std::move(w.error), w.late};
    }
    if (type == "revoke") {
        if (!w.takeId) {
            return std::nullopt;
        }
        return HubMessage::Revoke{std::move(*w.takeId)};
    }
    if (type == "ping" || type == "pong") {
        if (!w.n) {
            return std::nullopt;
        }
        if (type == "ping") {
            return HubMessage::Ping{*w.n};
        }
        return HubMessage::Pong{*w.n};
    }
    // A case added to the variant needs a branch above, or its messages would encode but end here
    // when decoded.
    return std::nullopt;
}

// Members are written in ascending byte order of their names, which is what makes the bytes canonical; the
// order below is that order, member by member.
void writeMessage(JsonObjectWriter& out, const HubMessage::Hello& m) {
    // Going through WireCaps writes both flags even when false, as build() requires them.
    out.field("caps", WireCaps{m.caps.html, m.caps.uncertainMarks})
        .field("kind", m.kind)
        .field("proto", 1)
        .field("type", std::string("hello"));
    out.field("version", m.version);
}
void writeMessage(JsonObjectWriter& out, const HubMessage::Welcome& m) {
    out.field("proto", 1).field("type", std::string("welcome")).field("version", m.version);
}
void writeMessage(JsonObjectWriter& out, const HubMessage::Focus& m) {
    out.field("canInsert", m.canInsert).field("docKey", m.docKey).field("proto", 1);
    out.optionalField("title", m.title).field("type", std::string("focus"));
}
void writeMessage(JsonObjectWriter& out, const HubMessage::Take& m) {
    out.field("proto", 1).field("state", m.state).field("takeId", m.takeId).field("type", std::string("take"));
}
void writeMessage(JsonObjectWriter& out, const HubMessage::Final& m) {
    out.field("proto", 1).field("takeId", m.takeId).field("text", m.text).field("type", std::string("final"));
    // Written even when empty, because build() refuses a final without it.
    out.field("uncertain", m.uncertain);
}
void writeMessage(JsonObjectWriter& out, const HubMessage::Inserted& m) {
    // With error and late absent the order is how, ok, proto, takeId, type, still ascending.
    out.optionalField("error", m.error).field("how", m.how).optionalField("late", m.late).field("ok", m.ok);
    out.field("proto", 1).field("takeId", m.takeId).field("type", std::string("inserted"));
}
void writeMessage(JsonObjectWriter& out, const HubMessage::Revoke& m) {
    out.field("proto", 1).field("takeId", m.takeId).field("type", std::string("revoke"));
}
void writeMessage(JsonObjectWriter& out, const HubMessage::Ping& m) {
    out.field("n", m.n).field("proto", 1).field("type", std::string("ping"));
}
void writeMessage(JsonObjectWriter& out, const HubMessage::Pong& m) {
    out.field("n", m.n).field("proto", 1).field("type", std::string("pong"));
}

}  // namespace hub_message_detail

std::optional<HubMessage> HubMessage::decode(std::string_view bytes) {
    // Tested before parsing, so oversized input costs no parse; exactly 1048576 bytes still pass.
    if (bytes.size() > maxMessageSize) {
        return std::nullopt;
    }
    JsonResult<nlohmann::json> document = parseJson(bytes);
    if (!document) {
        return std::nullopt;
    }
    JsonObjectReader reader(*document);
    hub_message_detail::Wire wire = hub_message_detail::Wire::readJson(reader);
    // This has to come before build(), which sees only presence: a ping whose title is a number is
    // refused here, although a ping has no use for a title.
    if (!reader.ok()) {
        return std::nullopt;
    }
    return hub_message_detail::build(wire);
}

std::string HubMessage::encode() const {
    JsonObjectWriter writer;
    // The active case selects the overload, so a case without its own writeMessage does not
    // compile.
    std::visit([&](const auto& message) { hub_message_detail::writeMessage(writer, message); }, value_);
    JsonResult<std::string> text = std::move(writer).toText();
    // Empty is unambiguous as a failure, since each writer puts out at least proto and type.
    return text ? std::move(*text) : std::string();
}

std::string_view HubMessage::type() const {
    // The names follow the order of the alternatives in Case, as the active index selects one:
    // Ping is alternative 7 and gives names[7].
    static constexpr std::string_view names[] = {"hello",    "welcome", "focus", "take", "final",
                                                 "inserted", "revoke",  "ping",  "pong"};
    // Catches a missing or surplus name, but not two names in the wrong order.
    static_assert(std::size(names) == std::variant_size_v<Case>);
    return names[value_.index()];
}

}  // namespace veska
