/*
 * Feeds masked client frames into WebSocketReader and checks the events and close codes that come
 * out, then checks the bytes WebSocketFrame's encoders produce. The main path is a table: frame()
 * or header64() builds the input, readInPieces() appends it to one reader in chosen pieces, and
 * describe() turns the events into strings for comparison. Since events must not depend on where
 * the input is split, a table case runs whole and again under many cuts. The later tests cover
 * what that table can't show: when a violation is noticed, the state kept after a close, who
 * closed, and exact frame layouts.
 */
#include "VeskaHub/WebSocket/WebSocketReader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "VeskaHub/WebSocket/WebSocketFrame.h"

namespace veska {
namespace web_socket_reader_test {

// No byte of the key is zero, so masking changes the whole payload, and a reader that forgot to
// unmask would fail the text comparisons.
constexpr std::array<std::uint8_t, 4> kKey = {0x37, 0xFA, 0x21, 0x3D};

// A masked client frame; `firstByte` carries FIN, RSV and opcode as given.
std::string frame(std::uint8_t firstByte, std::string_view payload) {
    // The first byte is taken apart for the encoder: 0xC1 gives opcode 1, FIN set and RSV bits 4,
    // while 0x91 gives RSV bits 1, which is RSV3 alone.
    std::string out = WebSocketFrame::encodeClientFrame(firstByte & 0x0F, payload, (firstByte & 0x80) != 0, kKey,
                                                        (firstByte >> 4) & 0x07, true);
    return out;
}

// Flattens an event to one string, so a failed comparison prints readable text. What is not text,
// ping or pong is taken to be a close, so a new event kind needs its own branch before the last
// line.
std::string describe(const WebSocketReader::Event& event) {
    if (const auto* text = event.as<WebSocketReader::Event::Text>()) {
        return "text:" + text->text;
    }
    if (const auto* ping = event.as<WebSocketReader::Event::Ping>()) {
        return "ping:" + ping->payload;
    }
    if (const auto* pong = event.as<WebSocketReader::Event::Pong>()) {
        return "pong:" + pong->payload;
    }
    return "close:" + std::to_string(event.as<WebSocketReader::Event::Close>()->code);
}

// The cuts are absolute offsets into the input and must ascend, because each piece is measured
// from the previous cut. With 8 bytes and a cut at 3, the reader gets bytes 0 to 2 and then 3 to
// 7. Without cuts the whole input goes in at once. One reader serves all pieces, so partial frames
// have to survive between calls.
std::vector<std::string> readInPieces(std::string_view bytes, const std::vector<std::size_t>& cuts) {
    WebSocketReader reader;
    std::vector<std::string> events;
    std::size_t start = 0;
    auto push = [&](std::string_view piece) {
        for (const auto& event : reader.append(piece)) {
            events.push_back(describe(event));
        }
    };
    for (std::size_t cut : cuts) {
        push(bytes.substr(start, cut - start));
        start = cut;
    }
    push(bytes.substr(start));
    return events;
}

// Builds only the 10 header bytes of a masked frame, with no key and no payload. It can therefore
// state lengths that the encoder would not choose or that would be too big to allocate. The length
// goes out highest byte first: 65535 becomes six zero bytes and then FF FF.
std::string header64(std::uint8_t firstByte, std::uint64_t length) {
    std::string out{static_cast<char>(firstByte), static_cast<char>(0x80 | 127)};
    for (int shift = 56; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((length >> shift) & 0xFF));
    }
    return out;
}

// The bytes are a std::string because frames may contain zero bytes. The expected events use the
// notation of describe() and must match in order and number.
struct ReaderCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> events;
};

std::vector<ReaderCase> readerCases() {
    // The two fragment sizes add up to the limit, 600000 + 448576 = 1048576, so neither is too
    // large alone and only the running total can decide. If maxMessageSize changes, these numbers
    // must change with it.
    const std::string oneMiB(WebSocketFrame::maxMessageSize, 'm');
    const std::string first(600000, 'f');
    const std::string second(448576, 's');
    // FE means masked with a 16-bit length, and 00 7D then states 125, which would have fitted the
    // 7-bit form. The explicit size 4 keeps the zero byte, at which a plain literal would end.
    std::string len16Short = std::string("\x81\xFE\x00\x7D", 4) + "KEYS" + std::string(125, 'x');
    // A first byte below 0x80 has FIN clear: 0x01 opens a fragmented text and 0x80 is its final
    // continuation. UTF-8 is judged on the joined message, so C3 in one fragment and A9 in the
    // next are valid together, while a lone C3 or the surrogate ED A0 80 gives 1007. Cases whose
    // last event is a close also prove that nothing is reported after it.
    return {
        {"three frames in order",
         frame(0x81, "a") + frame(0x89, "p") + frame(0x8A, "q"),
         {"text:a", "ping:p", "pong:q"}},
        {"empty text", frame(0x81, ""), {"text:"}},
        {"16-bit and 64-bit lengths",
         frame(0x81, std::string(300, 'a')) + frame(0x81, std::string(70000, 'b')),
         {"text:" + std::string(300, 'a'), "text:" + std::string(70000, 'b')}},
        {"unmasked frame", WebSocketFrame::encodeClientFrame(1, "hi", true, kKey, 0, false), {"close:1002"}},
        {"RSV bits", frame(0xC1, "x"), {"close:1002"}},
        {"RSV3", frame(0x91, "x"), {"close:1002"}},
        {"16-bit length in non-shortest form", len16Short, {"close:1002"}},
        {"64-bit length below 65536", header64(0x81, 65535) + "KEYS", {"close:1002"}},
        {"64-bit length with the top bit", header64(0x81, 0x8000000000000001ULL), {"close:1002"}},
        {"64-bit length over 1 MiB refused from the header", header64(0x81, 1048577), {"close:1009"}},
        {"exactly 1 MiB", frame(0x81, oneMiB), {"text:" + oneMiB}},
        {"fragmented ping", frame(0x09, "x"), {"close:1002"}},
        {"ping of 126 bytes", frame(0x89, std::string(126, 'p')), {"close:1002"}},
        {"empty close", frame(0x88, ""), {"close:1000"}},
        {"close with one byte", frame(0x88, "\x03"), {"close:1002"}},
        {"close 4000 with a reason", frame(0x88, "\x0F\xA0reason"), {"close:4000"}},
        {"close 1001", frame(0x88, "\x03\xE9"), {"close:1001"}},
        {"binary", frame(0x82, "b"), {"close:1003"}},
        {"binary inside a fragmented text", frame(0x01, "a") + frame(0x82, "b"), {"close:1003"}},
        {"opcode 3", frame(0x83, ""), {"close:1002"}},
        {"opcode 11", frame(0x8B, ""), {"close:1002"}},
        {"continuation without a message", frame(0x80, "x"), {"close:1002"}},
        {"text while a message is open", frame(0x01, "a") + frame(0x81, "b"), {"close:1002"}},
        {"fragments of exactly 1 MiB", frame(0x01, first) + frame(0x80, second), {"text:" + first + second}},
        {"fragments one byte over", frame(0x01, first) + frame(0x80, second + "!"), {"close:1009"}},
        {"ping between fragments", frame(0x01, "abc") + frame(0x89, "") + frame(0x80, "de"), {"ping:", "text:abcde"}},
        {"lone lead byte", frame(0x81, "\xC3"), {"close:1007"}},
        {"character split across fragments", frame(0x01, "\xC3") + frame(0x80, "\xA9"), {"text:\xC3\xA9"}},
        {"invalid UTF-8 after fragments", frame(0x01, "ok") + frame(0x80, "\xED\xA0\x80"), {"close:1007"}},
        {"nothing after a close", frame(0x88, "") + frame(0x81, "late"), {"close:1000"}},
        {"events before a violation are kept",
         frame(0x81, "a") + frame(0x82, "b") + frame(0x81, "c"),
         {"text:a", "close:1003"}},
    };
}

TEST(WebSocketReaderTest, ReadsWholeAndSplitInput) {
    // The fixed seed and the plain modulo, instead of a library distribution, give the same cuts
    // on every platform, so a failing round can be repeated.
    std::mt19937 random(6107);
    for (const auto& c : readerCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(readInPieces(c.bytes, {}), c.events);
        // Trying each single cut costs roughly the square of the input size, so only short inputs
        // get it. The big ones rely on the random rounds below.
        if (c.bytes.size() < 300) {
            for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
                ASSERT_EQ(readInPieces(c.bytes, {cut}), c.events) << "cut at " << cut;
            }
        }
        for (int round = 0; round < 10; ++round) {
            std::vector<std::size_t> cuts;
            for (std::size_t at = 0;;) {
                // A step is at least 1, so the cuts strictly ascend, no piece is empty and the
                // loop ends. Short inputs advance by 1 to 7 bytes, which often splits headers and
                // keys; long ones by up to 200000.
                at += 1 + random() % (c.bytes.size() < 300 ? 7 : 200000);
                if (at >= c.bytes.size()) {
                    break;
                }
                cuts.push_back(at);
            }
            ASSERT_EQ(readInPieces(c.bytes, cuts), c.events) << "round " << round;
        }
    }
}

TEST(WebSocketReaderTest, ViolationsAreJudgedAsEarlyAsTheirBytesAllow) {
    {
        WebSocketReader reader;
        // The second byte, 05, lacks the mask bit, which is enough to refuse the frame before any
        // of its five payload bytes arrive.
        EXPECT_EQ(reader.append(std::string("\x81\x05", 2)),
                  std::vector<WebSocketReader::Event>{WebSocketReader::Event::Close{1002}})
            << "two bytes of an unmasked frame suffice";
    }
    {
        WebSocketReader reader;
        // The stated length is one above 1048576, and neither the key nor any payload is supplied.
        // Judging it here spares the reader from buffering a message it must refuse.
        EXPECT_EQ(reader.append(header64(0x81, 1048577)).size(), 1u) << "10 header bytes suffice for 1009";
        EXPECT_EQ(reader.closeCode(), std::optional<std::uint16_t>(1009));
    }
    {
        // An oversized ping is refused only once the whole frame is in.
        WebSocketReader reader;
        // The frame is 2 + 2 + 4 + 126 = 134 bytes long, so the first 133 must produce neither an
        // event nor a close.
        const std::string ping = frame(0x89, std::string(126, 'p'));
        EXPECT_TRUE(reader.append(ping.substr(0, ping.size() - 1)).empty());
        EXPECT_FALSE(reader.isClosed());
        EXPECT_EQ(reader.append(ping.substr(ping.size() - 1)).size(), 1u);
        EXPECT_EQ(reader.closeCode(), std::optional<std::uint16_t>(1002));
    }
}

TEST(WebSocketReaderTest, CloseIsFinalAndKeepsItsCode) {
    WebSocketReader reader;
    // 0F A0 is 4000. The frame has 8 bytes, and the first seven, fed one at a time, must yield
    // nothing.
    const std::string close = frame(0x88, "\x0F\xA0");
    for (std::size_t i = 0; i + 1 < close.size(); ++i) {
        EXPECT_TRUE(reader.append(close.substr(i, 1)).empty());
    }
    EXPECT_EQ(reader.append(close.substr(close.size() - 1)),
              std::vector<WebSocketReader::Event>{WebSocketReader::Event::Close{4000}});
    // A valid text after the close must neither produce an event nor replace the stored code.
    EXPECT_TRUE(reader.append(frame(0x81, "x")).empty());
    EXPECT_EQ(reader.closeCode(), std::optional<std::uint16_t>(4000));
}

// Codes that may not travel on the wire are never echoed back: the peer broke the protocol.
TEST(WebSocketReaderTest, CloseCodesThatMayNotBeSentBecomeProtocolErrors) {
    struct Row {
        std::uint16_t received;
        std::uint16_t closedWith;
    };
    for (const Row row :
         {Row{1000, 1000}, Row{1003, 1003}, Row{1004, 1002}, Row{1005, 1002}, Row{1006, 1002}, Row{1007, 1007},
          Row{1011, 1011}, Row{1014, 1014}, Row{1015, 1002}, Row{999, 1002}, Row{0, 1002}, Row{2999, 1002},
          Row{3000, 3000}, Row{4999, 4999}, Row{5000, 1002}, Row{65535, 1002}}) {
        // The code travels high byte first, so 1000 becomes 03 E8. Building the string from two
        // characters keeps zero bytes, which code 0 needs.
        const std::string payload{static_cast<char>(row.received >> 8), static_cast<char>(row.received & 0xFF)};
        WebSocketReader reader;
        reader.append(frame(0x88, payload));
        EXPECT_EQ(reader.closeCode(), std::optional<std::uint16_t>(row.closedWith)) << row.received;
        // A sendable code comes back unchanged and others turn into 1002, so equality within a row
        // doubles as the expected answer of the predicate.
        EXPECT_EQ(WebSocketReader::isSendableCloseCode(row.received), row.received == row.closedWith);
    }
}

// Only the peer's own orderly close counts as its leaving; every violation, a close frame that is itself one
// included, does not.
TEST(WebSocketReaderTest, OnlyAnOrderlyCloseFrameIsThePeersOwnClose) {
    struct Row {
        const char* name;
        std::string bytes;
        bool closed;
        bool byPeer;
    };
    // 03 ED is 1005, which may not be sent, so that close frame counts as a violation. In the last
    // row the binary frame has already closed the reader, and the later close must not turn this
    // into the peer's own close.
    const std::vector<Row> rows{
        {"still reading", frame(0x81, "a"), false, false},
        {"empty close", frame(0x88, ""), true, true},
        {"close 4000 after a message", frame(0x81, "a") + frame(0x88, "\x0F\xA0"), true, true},
        {"close with a code that may not be sent", frame(0x88, "\x03\xED"), true, false},
        {"close with one byte", frame(0x88, "\x03"), true, false},
        {"binary", frame(0x82, "b"), true, false},
        {"a violation, then a close that is dropped", frame(0x82, "b") + frame(0x88, ""), true, false},
    };
    for (const Row& row : rows) {
        WebSocketReader reader;
        reader.append(row.bytes);
        EXPECT_EQ(reader.isClosed(), row.closed) << row.name;
        EXPECT_EQ(reader.closedByPeer(), row.byPeer) << row.name;
    }
}

TEST(WebSocketFrameTest, ServerFrameLengthForms) {
    struct Row {
        std::size_t size;
        std::string header;
    };
    // The shortest length form is required at each boundary: 125 fits the second byte, 126 needs
    // two more bytes and 65536 needs eight. Headers containing zero bytes are given an explicit
    // size.
    for (const Row& row :
         {Row{0, std::string("\x81\x00", 2)}, Row{125, "\x81\x7D"}, Row{126, std::string("\x81\x7E\x00\x7E", 4)},
          Row{65535, "\x81\x7E\xFF\xFF"}, Row{65536, std::string("\x81\x7F\x00\x00\x00\x00\x00\x01\x00\x00", 10)}}) {
        const std::string payload(row.size, 'x');
        const std::string out = WebSocketFrame::encodeServerFrame(1, payload);
        EXPECT_EQ(out.substr(0, row.header.size()), row.header) << row.size;
        EXPECT_EQ(out.substr(row.header.size()), payload) << row.size;
    }
    // 0x19 loses its upper bits and becomes 9; with FIN set the byte is 0x89.
    EXPECT_EQ(WebSocketFrame::encodeServerFrame(0x19, "")[0], '\x89') << "only the low four bits of the opcode";
}

TEST(WebSocketFrameTest, TextPongAndClose) {
    // Exactly the limit is accepted, and one byte more is an error instead of a cut text.
    const std::string atLimit(WebSocketFrame::maxMessageSize, 't');
    auto text = WebSocketFrame::encodeText(atLimit);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text->substr(0, 2), "\x81\x7F");
    EXPECT_EQ(WebSocketFrame::encodeText(atLimit + "t").error(), WebSocketFrame::TextError::tooLarge);
    EXPECT_EQ(WebSocketFrame::encodeText("caf\xC3").error(), WebSocketFrame::TextError::invalidUtf8)
        << "never an empty or broken text frame";
    EXPECT_EQ(*WebSocketFrame::encodeText(""), std::string("\x81\x00", 2));

    // Control payloads hold at most 125 bytes (7D), so a longer pong is cut, unlike a text, which
    // is refused.
    std::string payload(200, 'p');
    EXPECT_EQ(WebSocketFrame::encodePong(payload), "\x8A\x7D" + payload.substr(0, 125));
    EXPECT_EQ(WebSocketFrame::encodeClose(1000), "\x88\x02\x03\xE8");
    // 122 ASCII bytes and a two-byte letter: the letter would cross byte 123 and is left out whole.
    const std::string reason = std::string(122, 'r') + "\xC3\xA9" + "tail";
    EXPECT_EQ(WebSocketFrame::encodeClose(4000, reason), "\x88\x7C\x0F\xA0" + std::string(122, 'r'));
    // Two bytes of the 125 go to the code, leaving 123 for the reason. Here 121 + 2 fills them
    // exactly, so the letter stays and the length is 7D.
    EXPECT_EQ(WebSocketFrame::encodeClose(4000, std::string(121, 'r') + "\xC3\xA9"),
              "\x88\x7D\x0F\xA0" + std::string(121, 'r') + "\xC3\xA9");
}

TEST(WebSocketFrameTest, ClientFrameRoundTripsThroughTheReader) {
    // The key repeats every four bytes: 68 xor 01 is 69, and the fifth letter uses 01 again, 6F
    // xor 01 = 6E.
    const std::string masked = WebSocketFrame::encodeClientFrame(1, "hello", true, {1, 2, 3, 4}, 0, true);
    EXPECT_EQ(masked, std::string("\x81\x85\x01\x02\x03\x04", 6) + "\x69\x67\x6F\x68\x6E");
    WebSocketReader reader;
    EXPECT_EQ(reader.append(masked), std::vector<WebSocketReader::Event>{WebSocketReader::Event::Text{"hello"}});
    // FIN clear, RSV bits 5 and opcode 2 combine to 0x52. Without masking, no key is written and
    // the payload stays as it is.
    EXPECT_EQ(WebSocketFrame::encodeClientFrame(2, "x", false, {}, 5, false), std::string("\x52\x01x", 3));
}

}  // namespace web_socket_reader_test
}  // namespace veska
