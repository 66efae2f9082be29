// Everything a WebSocket server sends to the client, as arbitrary bytes in arbitrary segments: the reply to
// the upgrade request (judged by the reply reader on llhttp), then, after a 101, the frames (decoded,
// reassembled and limited by the client frame decoder, text repaired to valid UTF-8), exactly as the
// connection hands them on. The first input byte picks the segment size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "FuzzCheck.h"
#include "VeskaCore/Support/Unicode.h"
#include "VeskaNet/WebSocket/ClientFrameDecoder.h"
#include "VeskaNet/WebSocket/UpgradeReplyReader.h"

using fuzzing::check;

namespace {

// The key the seed corpus's 101 replies answer ("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=").
constexpr std::string_view kKey = "dGhlIHNhbXBsZSBub25jZQ==";

void drain(veska::ClientFrameDecoder& decoder) {
    using Decoder = veska::ClientFrameDecoder;
    while (auto event = decoder.next()) {
        if (const auto* message = std::get_if<Decoder::Message>(&*event)) {
            check(message->payload.size() <= Decoder::maxMessageSize);
            check(message->opcode == veska::WebSocketOpcode::text || message->opcode == veska::WebSocketOpcode::binary);
            if (message->opcode == veska::WebSocketOpcode::text) {
                check(veska::unicode::isValidUtf8(veska::unicode::decodeLossy(message->payload)));
            }
        } else if (const auto* ping = std::get_if<Decoder::Ping>(&*event)) {
            check(ping->payload.size() <= 125);
        } else if (const auto* close = std::get_if<Decoder::Close>(&*event)) {
            check(decoder.finished());
            if (close->reason) {
                check(veska::unicode::isValidUtf8(veska::unicode::decodeLossy(*close->reason)));
            }
        } else {
            const auto& error = std::get<Decoder::ProtocolError>(*event);
            check(decoder.finished());
            check(error.closeCode == 1002 || error.closeCode == 1009);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t segment = 1 + data[0] % 97;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    veska::UpgradeReplyReader reader(kKey);
    veska::ClientFrameDecoder decoder;
    bool upgraded = false;
    bool judged = false;
    while (!bytes.empty()) {
        const auto piece = bytes.substr(0, segment);
        bytes.remove_prefix(piece.size());
        if (upgraded) {
            decoder.append(piece);
            drain(decoder);
            continue;
        }
        if (judged) {
            break;
        }
        if (auto outcome = reader.feed(piece)) {
            judged = true;
            if (auto* accepted = std::get_if<veska::UpgradeReplyReader::Accepted>(&*outcome)) {
                check(accepted->leftover.size() <= piece.size());
                upgraded = true;
                decoder.append(accepted->leftover);
                drain(decoder);
            } else if (const auto* refused = std::get_if<veska::UpgradeReplyReader::Refused>(&*outcome)) {
                check(refused->status != 101);
                check(refused->body.has_value() == (refused->status == 426));
                check(!refused->body || refused->body->size() <= veska::UpgradeReplyReader::maxBodySize);
            }
        }
    }
    if (!judged) {
        const auto outcome = reader.finish();
        check(!std::holds_alternative<veska::UpgradeReplyReader::Accepted>(outcome));
    }
    return 0;
}
