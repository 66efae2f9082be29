/*
 * Checks that ClientFrameDecoder turns a server's byte stream into the same events however the
 * bytes are split. frame() builds the wire bytes, decodeInPieces() feeds them in slices to a fresh
 * decoder and drains it after each slice, and describe() flattens the events so that a sequence
 * compares as a vector of strings. The table in decoderCases() pairs input with expected events,
 * and the first test replays it whole and split.
 */
#include "VeskaNet/WebSocket/ClientFrameDecoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "VeskaNet/Support/NetError.h"
#include "VeskaNet/WebSocket/WebSocketFraming.h"

namespace veska {
namespace {

// An unmasked frame as a server writes it; `firstByte` carries FIN, RSV and opcode as given.
std::string frame(std::uint8_t firstByte, std::string_view payload) {
    std::string out;
    // The opcode passed here is a placeholder, since the next line overwrites the whole first
    // byte. That lets a case use combinations such as a fragmented ping (0x09) while the length
    // field is still encoded properly.
    WebSocketFraming::appendHeader(out, false, WebSocketOpcode::continuation, payload.size(), std::nullopt);
    out[0] = static_cast<char>(firstByte);
    out.append(payload);
    return out;
}

// Renders events as short strings so whole sequences compare at once.
std::string describe(const ClientFrameDecoder::Event& event) {
    if (const auto* message = std::get_if<ClientFrameDecoder::Message>(&event)) {
        const char* kind = message->opcode == WebSocketOpcode::text ? "text:" : "binary:";
        return kind + message->payload;
    }
    if (const auto* ping = std::get_if<ClientFrameDecoder::Ping>(&event)) {
        return "ping:" + ping->payload;
    }
    if (const auto* close = std::get_if<ClientFrameDecoder::Close>(&event)) {
        // The colon shows whether a reason exists: a code with no text after it gives
        // "close:1001:", while a close without a usable payload gives "close:1000".
        return "close:" + std::to_string(close->code) + (close->reason ? ":" + *close->reason : "");
    }
    const auto& error = std::get<ClientFrameDecoder::ProtocolError>(event);
    return "error:" + std::to_string(error.closeCode) + ":" + error.error.message();
}

// The cuts are absolute offsets and must ascend without passing the end of the input, because
// substr throws for a start beyond it. For 8 bytes, cuts {2, 5} give the pieces 0-1, 2-4 and 5-7;
// no cuts give one piece.
std::vector<std::string> decodeInPieces(std::string_view bytes, const std::vector<std::size_t>& cuts) {
    ClientFrameDecoder decoder;
    std::vector<std::string> events;
    std::size_t start = 0;
    auto drain = [&] {
        // One slice may complete several frames, so next() is called until it has nothing more to
        // give.
        while (auto event = decoder.next()) {
            events.push_back(describe(*event));
        }
    };
    for (std::size_t cut : cuts) {
        decoder.append(bytes.substr(start, cut - start));
        drain();
        start = cut;
    }
    decoder.append(bytes.substr(start));
    drain();
    return events;
}

struct DecoderCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> events;
};

std::vector<DecoderCase> decoderCases() {
    // 70000 is above 65535, the largest size the 16-bit form can hold, so this payload needs the
    // 64-bit length.
    const std::string big(70000, 'b');
    const std::string oneMiB(ClientFrameDecoder::maxMessageSize, 'm');
    // Both headers contain NUL bytes, so the size is passed explicitly. The length here is
    // 0x100001 = 1048577, one more than 1 MiB, and no payload follows: the error has to come from
    // the header alone.
    std::string lengthOverLimit("\x82\x7F\x00\x00\x00\x00\x00\x10\x00\x01", 10);
    std::string lengthTopBit("\x82\x7F\x80\x00\x00\x00\x00\x00\x00\x01", 10);
    // First bytes combine FIN (0x80), the reserved bits and the opcode: 0x01 opens a text message,
    // 0x00 continues it and 0x80 ends it, while 0xC1 is a final text frame with a reserved bit
    // set. Close codes are big-endian, so 03 F3 is 1011.
    return {
        {"text and binary",
         frame(0x81, "hi") + frame(0x82, std::string("\x00\xFF", 2)),
         {"text:hi", std::string("binary:\x00\xFF", 9)}},
        {"empty text", frame(0x81, ""), {"text:"}},
        {"16-bit and 64-bit lengths",
         frame(0x82, std::string(300, 'a')) + frame(0x82, big),
         {"binary:" + std::string(300, 'a'), "binary:" + big}},
        {"fragments with a ping between them",
         frame(0x01, "he") + frame(0x89, "p") + frame(0x00, "ll") + frame(0x80, "o"),
         {"ping:p", "text:hello"}},
        {"pong and reserved opcodes are skipped", frame(0x8A, "x") + frame(0x83, "y") + frame(0x81, "z"), {"text:z"}},
        {"close with code and reason, then nothing",
         frame(0x88, "\x03\xF3internal") + frame(0x81, "late"),
         {"close:1011:internal"}},
        {"close with only a code", frame(0x88, "\x03\xE9"), {"close:1001:"}},
        {"close without payload", frame(0x88, ""), {"close:1000"}},
        {"close with one byte", frame(0x88, "\x03"), {"close:1000"}},
        {"message of exactly 1 MiB", frame(0x82, oneMiB), {"binary:" + oneMiB}},
        {"masked frame",
         std::string("\x81\x81\x00\x00\x00\x00x", 7),
         {"error:1002:Masked WebSocket frame from the server"}},
        {"reserved bit", frame(0xC1, "x"), {"error:1002:WebSocket frame with reserved bits set"}},
        {"fragmented ping", frame(0x09, "x"), {"error:1002:Fragmented or oversized WebSocket control frame"}},
        {"oversized ping",
         frame(0x89, std::string(126, 'p')),
         {"error:1002:Fragmented or oversized WebSocket control frame"}},
        {"frame over 1 MiB is refused from its header",
         lengthOverLimit,
         {"error:1009:WebSocket frame larger than 1048576 bytes"}},
        {"64-bit length with the top bit", lengthTopBit, {"error:1002:WebSocket frame length out of range"}},
        {"fragments over 1 MiB",
         frame(0x02, oneMiB) + frame(0x80, "x"),
         {"error:1009:WebSocket message larger than 1048576 bytes"}},
        {"continuation without a message",
         frame(0x80, "x"),
         {"error:1002:WebSocket continuation frame without a message"}},
        {"new message inside a fragmented one",
         frame(0x01, "a") + frame(0x81, "b"),
         {"error:1002:New WebSocket message before the previous one ended"}},
        {"nothing after a protocol error",
         frame(0xC1, "x") + frame(0x81, "y"),
         {"error:1002:WebSocket frame with reserved bits set"}},
    };
}

TEST(ClientFrameDecoderTest, DecodesWholeAndSplitInput) {
    // A fixed seed makes the random cuts repeat from run to run, so a failing round can be
    // reproduced.
    std::mt19937 random(20261216);
    for (const auto& c : decoderCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeInPieces(c.bytes, {}), c.events);
        // Every single cut for short inputs; random multi-cuts for all.
        if (c.bytes.size() < 200) {
            // Starting at 1 and stopping before the size keeps both pieces non-empty.
            for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
                ASSERT_EQ(decodeInPieces(c.bytes, {cut}), c.events) << "cut at " << cut;
            }
        }
        for (int round = 0; round < 20; ++round) {
            std::vector<std::size_t> cuts;
            std::size_t position = 0;
            while (true) {
                // Adding 1 guarantees progress, so the cuts ascend strictly and the loop ends.
                // Steps of up to 40000 keep a 1 MiB input to a few dozen pieces; steps of up to 7
                // often land inside the header of a short one.
                position += 1 + random() % (c.bytes.size() < 200 ? 7 : 40000);
                if (position >= c.bytes.size()) {
                    break;
                }
                cuts.push_back(position);
            }
            ASSERT_EQ(decodeInPieces(c.bytes, cuts), c.events) << "round " << round;
        }
    }
}

TEST(ClientFrameDecoderTest, ByteByByteStreamOfManyFrames) {
    std::string bytes;
    std::vector<std::string> expected;
    for (int i = 0; i < 50; ++i) {
        // Sizes run from 0 to 637 in steps of 13, so the stream passes from the 7-bit length form
        // (117 at i = 9) to the 16-bit one (130 at i = 10). The changing letter makes swapped or
        // merged neighbours visible.
        const std::string payload(static_cast<std::size_t>(i * 13), static_cast<char>('a' + i % 26));
        bytes += frame(0x82, payload);
        expected.push_back("binary:" + payload);
    }
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        cuts.push_back(i);
    }
    EXPECT_EQ(decodeInPieces(bytes, cuts), expected);
}

}  // namespace
}  // namespace veska
