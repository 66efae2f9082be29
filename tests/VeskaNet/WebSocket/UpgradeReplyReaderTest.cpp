/*
 * Checks how UpgradeReplyReader judges the server's answer to a WebSocket upgrade: accepted,
 * refused, lost or invalid. read() plays the connection, feeding pieces until an outcome appears
 * and ending the input only if none came, and describe() turns the outcome into a string. The
 * table cases must give the same string whole, at every single cut and at random cuts; a separate
 * test covers the size caps.
 */
#include "VeskaNet/WebSocket/UpgradeReplyReader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "VeskaNet/Support/NetError.h"
#include "VeskaNet/WebSocket/UpgradeRequest.h"

namespace veska {
namespace {

// The sample key from RFC 6455. The default accept value in switching() is its matching answer, so
// the two must change together.
constexpr std::string_view kKey = "dGhlIHNhbXBsZSBub25jZQ==";

// Anything in `extra` must be complete header lines, each with its own CRLF, because the last CRLF
// written here is the blank line that ends the head.
std::string switching(std::string_view accept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", std::string_view extra = "") {
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           std::string(accept) + "\r\n" + std::string(extra) + "\r\n";
}

std::string describe(const UpgradeReplyReader::Outcome& outcome) {
    if (const auto* accepted = std::get_if<UpgradeReplyReader::Accepted>(&outcome)) {
        return "accepted:" + accepted->leftover;
    }
    if (const auto* refused = std::get_if<UpgradeReplyReader::Refused>(&outcome)) {
        // A missing body and an empty one stay distinct: "refused:403" has none, while
        // "refused:426:" carries an empty string.
        return "refused:" + std::to_string(refused->status) + (refused->body ? ":" + *refused->body : "");
    }
    if (std::holds_alternative<UpgradeReplyReader::Lost>(outcome)) {
        return "lost";
    }
    return "invalid:" + std::get<UpgradeReplyReader::Invalid>(outcome).error.message();
}

// Feeds the pieces, then ends the connection when `closeAfter` and no outcome came yet.
std::string read(std::string_view bytes, const std::vector<std::size_t>& cuts, bool closeAfter) {
    UpgradeReplyReader reader(kKey);
    std::size_t start = 0;
    std::vector<std::size_t> ends = cuts;
    // The end of the input closes the last piece, so an empty list of cuts still gives one feed(),
    // even for empty input.
    ends.push_back(bytes.size());
    std::string leftover;
    std::optional<std::string> result;
    for (std::size_t end : ends) {
        const auto piece = bytes.substr(start, end - start);
        start = end;
        // Once there is an outcome the reader is not fed again. Collecting later bytes here keeps
        // the result independent of the cut: whether frames arrive with the head or after it, the
        // accepted string ends with the same bytes.
        if (result) {
            leftover += piece;  // what a connection would hand to the frame decoder next
            continue;
        }
        if (auto outcome = reader.feed(piece)) {
            result = describe(*outcome);
        }
    }
    if (!result) {
        // "pending" shows that the reader is still waiting, which differs from the outcome
        // finish() gives when the connection ends at that point.
        return closeAfter ? describe(reader.finish()) : "pending";
    }
    // Bytes after a refusal are dropped. The 403 case would otherwise read differently when "part"
    // arrives in a later piece.
    return result->starts_with("accepted:") ? *result + leftover : *result;
}

struct ReplyCase {
    const char* name;
    std::string bytes;
    bool closeAfter;
    std::string expected;
};

std::vector<ReplyCase> replyCases() {
    const std::string json = R"({"error":"client_outdated","api":{"min":2}})";
    // Only 426 has its body read: 403 settles at the head although 100 bytes are announced, while
    // 426 with 2 of 5 bytes stays pending. A 426 body that breaks off or has a bad chunk still
    // gives a refusal with what was read before. Header names, "WebSocket" and the Connection
    // tokens match in any letter case.
    return {
        {"101 with frames in the same segment", switching() + "\x81\x02hi", false, "accepted:\x81\x02hi"},
        {"101 alone", switching(), false, "accepted:"},
        {"101 with a wrong accept", switching("AAAAAAAAAAAAAAAAAAAAAAAAAAA="), false,
         "invalid:Upgrade reply has a wrong Sec-WebSocket-Accept"},
        {"101 without an accept", "HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nConnection: upgrade\r\n\r\n", false,
         "invalid:Upgrade reply has a wrong Sec-WebSocket-Accept"},
        {"101 switching to something else",
         "HTTP/1.1 101 OK\r\nUpgrade: h2c\r\nConnection: upgrade\r\nSec-WebSocket-Accept: "
         "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n",
         false, "invalid:Upgrade reply does not switch to WebSocket"},
        {"101 with an extension nobody asked for",
         switching("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", "Sec-WebSocket-Extensions: permessage-deflate\r\n"), false,
         "invalid:Upgrade reply does not switch to WebSocket"},
        {"101 with Connection listing several tokens",
         "HTTP/1.1 101 OK\r\nupgrade: WebSocket\r\nconnection: keep-alive, Upgrade\r\nsec-websocket-accept: "
         "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\nrest",
         false, "accepted:rest"},
        {"403 is judged at its head", "HTTP/1.1 403 Forbidden\r\nContent-Length: 100\r\n\r\npart", false,
         "refused:403"},
        {"500", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", false, "refused:500"},
        {"200", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n", false, "refused:200"},
        {"426 with Content-Length",
         "HTTP/1.1 426 Upgrade Required\r\nContent-Length: " + std::to_string(json.size()) + "\r\n\r\n" + json, false,
         "refused:426:" + json},
        {"426 with an empty body", "HTTP/1.1 426 Upgrade Required\r\nContent-Length: 0\r\n\r\n", false, "refused:426:"},
        {"426 chunked", "HTTP/1.1 426 X\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
         false, "refused:426:hello world"},
        {"426 ended by the connection", "HTTP/1.1 426 X\r\n\r\n" + json, true, "refused:426:" + json},
        {"426 cut in the middle of its body", "HTTP/1.1 426 X\r\nContent-Length: 50\r\n\r\n{\"err", true,
         "refused:426:{\"err"},
        {"426 with a broken chunk", "HTTP/1.1 426 X\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nzz\r\n", false,
         "refused:426:abc"},
        {"426 waits for its body", "HTTP/1.1 426 X\r\nContent-Length: 5\r\n\r\nab", false, "pending"},
        {"no reply at all", "", true, "lost"},
        {"connection ends inside the head", "HTTP/1.1 101 Switching", true, "lost"},
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n", false, "invalid:Malformed HTTP reply"},
    };
}

TEST(UpgradeReplyReaderTest, JudgesRepliesWholeAndSplit) {
    std::mt19937 random(7);
    for (const auto& c : replyCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.bytes, {}, c.closeAfter), c.expected);
        // The replies are short enough to try every cut, including those inside a CRLF, a chunk
        // size or the accept value. Empty input skips the loop.
        for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
            ASSERT_EQ(read(c.bytes, {cut}, c.closeAfter), c.expected) << "cut at " << cut;
        }
        for (int round = 0; round < 10; ++round) {
            std::vector<std::size_t> cuts;
            // Steps of 1 to 5 bytes keep the cuts ascending and inside the input.
            for (std::size_t p = 1 + random() % 5; p < c.bytes.size(); p += 1 + random() % 5) {
                cuts.push_back(p);
            }
            ASSERT_EQ(read(c.bytes, cuts, c.closeAfter), c.expected) << "round " << round;
        }
    }
}

TEST(UpgradeReplyReaderTest, BuffersAtMostSixtyFourKibibytesOfHeadOrRefusalBody) {
    // The filler value alone is maxHeadSize long, so the status line and header name push the head
    // over the cap. The outcome is "lost" both for a head that has not ended and for a complete
    // one, and the 403 is not reported.
    const std::string longHeader = "X-Filler: " + std::string(UpgradeReplyReader::maxHeadSize, 'f') + "\r\n";
    EXPECT_EQ(read("HTTP/1.1 101 Switching Protocols\r\n" + longHeader, {}, false), "lost");
    EXPECT_EQ(read("HTTP/1.1 403 Forbidden\r\n" + longHeader + "\r\n", {1000, 40000}, false), "lost");

    // A refusal whose body is over the cap is still the refusal, with the body's first 64 KiB.
    const std::string bigBody(UpgradeReplyReader::maxBodySize + 1, 'b');
    const std::string fullBody(UpgradeReplyReader::maxBodySize, 'b');
    // The announced length is one byte over the cap, and the refusal comes without the connection
    // ending.
    EXPECT_EQ(read("HTTP/1.1 426 X\r\nContent-Length: 65537\r\n\r\n" + bigBody, {}, false), "refused:426:" + fullBody);
    EXPECT_EQ(read("HTTP/1.1 426 X\r\n\r\n" + bigBody, {30, 5000}, true), "refused:426:" + fullBody);
    // No length is announced and the connection stays open, so reaching the cap is what settles
    // the outcome. The head takes 18 bytes, which leaves 69982 body bytes in the first piece,
    // already more than 65536.
    EXPECT_EQ(read("HTTP/1.1 426 X\r\n\r\n" + bigBody + bigBody, {70000}, false), "refused:426:" + fullBody);
    // A body of exactly the cap is kept whole; the cut at 30 falls inside the 41-byte head.
    EXPECT_EQ(read("HTTP/1.1 426 X\r\nContent-Length: 65536\r\n\r\n" + fullBody, {30}, false),
              "refused:426:" + fullBody);
}

}  // namespace
}  // namespace veska
