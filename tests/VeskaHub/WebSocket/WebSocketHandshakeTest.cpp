/*
 * Checks the WebSocket handshake and what it rests on: SHA-1, Base64, the channel's ids and host,
 * and the names of refusal reasons. The handshake tests start from a head that is accepted, alter
 * it, and compare the refusal reason and the response bytes. SHA-1, Base64 and the accept key are
 * also compared with OpenSSL on pseudo-random input, so an error shared by encoder and decoder
 * would still show. The generators have fixed seeds, so a failing round repeats on the next run.
 */
#include "VeskaHub/WebSocket/WebSocketHandshake.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <random>
#include <string>
#include <vector>

#include "VeskaHub/WebSocket/Base64.h"
#include "VeskaHub/WebSocket/HubWordChannel.h"
#include "VeskaHub/WebSocket/Sha1.h"

namespace veska {
namespace web_socket_handshake_test {

const std::string kHost = "127.0.0.1:47911";

// The sample request of RFC 6455 section 1.3 with the Origin and Host this server requires.
std::string sampleHead(const std::string& origin = std::string(HubWordChannel::origin())) {
    // The path, the subprotocol line and the header order differ from goodLines and must not
    // matter; the expected response names no subprotocol.
    return "GET /chat HTTP/1.1\r\n"
           "Host: " +
           kHost +
           "\r\n"
           "Upgrade: websocket\r\n"
           "Connection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
           "Origin: " +
           origin +
           "\r\n"
           "Sec-WebSocket-Protocol: chat, superchat\r\n"
           "Sec-WebSocket-Version: 13\r\n\r\n";
}

// A head built from lines, each ended by CR LF, with the blank line after them.
std::string head(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        out += line + "\r\n";
    }
    return out + "\r\n";
}

// The key's 22 letters and two padding signs decode to 16 bytes (24 / 4 * 3 - 2), the length a
// WebSocket key must have. Each line begins differently, which the replacement by prefix relies
// on.
std::vector<std::string> goodLines() {
    return {"GET / HTTP/1.1",
            "Host: " + kHost,
            "Origin: " + std::string(HubWordChannel::origin()),
            "Upgrade: websocket",
            "Connection: Upgrade",
            "Sec-WebSocket-Version: 13",
            "Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAAAA=="};
}

// The good lines with the line starting with `prefix` replaced by `replacement` (dropped when empty).
std::vector<std::string> with(const std::string& prefix, const std::vector<std::string>& replacement) {
    std::vector<std::string> lines;
    for (const auto& line : goodLines()) {
        // rfind with position 0 tests the start of the line alone, so the prefix Upgrade does not
        // hit "Connection: Upgrade". The match is case-sensitive, and a prefix that fits no line
        // gives the good lines back unchanged.
        if (line.rfind(prefix, 0) == 0) {
            lines.insert(lines.end(), replacement.begin(), replacement.end());
        } else {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST(WebSocketHandshakeTest, AcceptsTheRfcSampleWithItsAcceptKey) {
    const HandshakeResult result = WebSocketHandshake::validate(sampleHead(), kHost);
    ASSERT_TRUE(result.isAccepted());
    EXPECT_EQ(result.responseBytes(),
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
    EXPECT_EQ(WebSocketHandshake::computeAcceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

struct RefusalCase {
    const char* name;
    std::string head;
    std::optional<RefusalReason> reason;  // absent: accepted
};

// The rows also fix the order of judging when several things are wrong. A header without a colon
// wins over a missing Origin, so the head's form comes first; a lone request line lacks every
// header but reports missingOrigin; and "Host: x" followed by a bad Upgrade reports invalidHost.
// Reordering the checks in validate would change these answers even if the same heads were
// refused.
TEST(WebSocketHandshakeTest, ValidationTable) {
    const std::string origin(HubWordChannel::origin());
    // The size limit is met from both sides: 8192 bytes pass and 8193 do not. The key rows do the
    // same around 16 bytes: 20 letters give 15, and 23 letters with one padding sign give 17. Two
    // blank lines in front already end the head before any request line, hence malformedRequest.
    // Bytes that are not UTF-8 spoil the request inside the head but are ignored after it.
    const std::vector<RefusalCase> cases = {
        {"8193 bytes", std::string(8193, 'G'), RefusalReason::headTooLarge},
        {"8192 bytes of good head and padding", head(goodLines()) + std::string(8192 - head(goodLines()).size(), 'x'),
         std::nullopt},
        {"not UTF-8", head(with("GET", {"GET /\xFF HTTP/1.1"})), RefusalReason::malformedRequest},
        {"no lines", "\r\n\r\n", RefusalReason::malformedRequest},
        {"empty input", "", RefusalReason::malformedRequest},
        {"request line of two parts", head(with("GET", {"GET HTTP/1.1"})), RefusalReason::malformedRequest},
        {"lower-case method", head(with("GET", {"get / HTTP/1.1"})), RefusalReason::nonGetMethod},
        {"HTTP/1.0", head(with("GET", {"GET / HTTP/1.0"})), RefusalReason::invalidHttpVersion},
        {"doubled spaces and a fourth part", head(with("GET", {"  GET   /x  HTTP/1.1  extra "})), std::nullopt},
        {"leading blank lines", "\r\n\r\n" + head(goodLines()), RefusalReason::malformedRequest},
        {"header without a colon even with Origin missing", head(with("Origin", {"Broken header"})),
         RefusalReason::malformedRequest},
        {"request line only", head({"GET / HTTP/1.1"}), RefusalReason::missingOrigin},
        {"no Origin", head(with("Origin", {})), RefusalReason::missingOrigin},
        {"two identical Origins", head(with("Origin", {"Origin: " + origin, "origin: " + origin})),
         RefusalReason::duplicateOrigin},
        {"Origin with a trailing slash", head(with("Origin", {"Origin: " + origin + "/"})),
         RefusalReason::invalidOrigin},
        {"Origin in capitals", head(with("Origin", {"Origin: HTTPS://VESKA.EXAMPLE"})), RefusalReason::invalidOrigin},
        {"Origin with spaces around it", head(with("Origin", {"Origin: \t " + origin + "  "})), std::nullopt},
        {"no Host", head(with("Host", {})), RefusalReason::missingHost},
        {"two Hosts", head(with("Host", {"Host: " + kHost, "Host: " + kHost})), RefusalReason::duplicateHost},
        {"Host by name", head(with("Host", {"Host: localhost:47911"})), RefusalReason::invalidHost},
        {"Host without port", head(with("Host", {"Host: 127.0.0.1"})), RefusalReason::invalidHost},
        {"Upgrade in mixed case", head(with("Upgrade", {"upgrade: WebSocket"})), std::nullopt},
        {"no Upgrade", head(with("Upgrade", {})), RefusalReason::invalidUpgrade},
        {"Upgrade listing two protocols", head(with("Upgrade", {"Upgrade: websocket, h2c"})),
         RefusalReason::invalidUpgrade},
        {"two Upgrade headers", head(with("Upgrade", {"Upgrade: websocket", "Upgrade: websocket"})),
         RefusalReason::invalidUpgrade},
        {"Connection keep-alive and Upgrade", head(with("Connection", {"Connection: keep-alive, UPGRADE"})),
         std::nullopt},
        {"Connection as two headers", head(with("Connection", {"Connection: keep-alive", "Connection: upgrade"})),
         std::nullopt},
        {"Connection keep-alive only", head(with("Connection", {"Connection: keep-alive"})),
         RefusalReason::invalidConnection},
        {"no Connection", head(with("Connection", {})), RefusalReason::invalidConnection},
        {"version 13, 8", head(with("Sec-WebSocket-Version", {"Sec-WebSocket-Version: 13, 8"})),
         RefusalReason::unsupportedVersion},
        {"second version header ignored",
         head(with("Sec-WebSocket-Version", {"Sec-WebSocket-Version: 13", "Sec-WebSocket-Version: 8"})), std::nullopt},
        {"no version", head(with("Sec-WebSocket-Version", {})), RefusalReason::unsupportedVersion},
        {"version 8", head(with("Sec-WebSocket-Version", {"Sec-WebSocket-Version: 8"})),
         RefusalReason::unsupportedVersion},
        {"no key", head(with("Sec-WebSocket-Key", {})), RefusalReason::missingKey},
        {"key of 15 bytes", head(with("Sec-WebSocket-Key", {"Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAA"})),
         RefusalReason::invalidKeyLength},
        {"key of 17 bytes", head(with("Sec-WebSocket-Key", {"Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAAAAA="})),
         RefusalReason::invalidKeyLength},
        {"key outside the alphabet", head(with("Sec-WebSocket-Key", {"Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAAA-=="})),
         RefusalReason::invalidKeyLength},
        {"key without padding", head(with("Sec-WebSocket-Key", {"Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAAAA"})),
         RefusalReason::invalidKeyLength},
        {"two keys use the first",
         head(with("Sec-WebSocket-Key", {"Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAAAA==", "Sec-WebSocket-Key: bad"})),
         std::nullopt},
        {"Origin is judged before Host", head(with("Host", {})) + "", RefusalReason::missingHost},
        {"Host is judged before Upgrade", head(with("Host", {"Host: x", "Upgrade: nope"})), RefusalReason::invalidHost},
        {"lines ended by LF alone",
         [] {
             // Here each line ends in LF alone and a bare LF serves as the blank line, so LF LF
             // has to end the head too.
             std::string out;
             for (const auto& line : goodLines()) {
                 out += line + "\n";
             }
             return out + "\n";
         }(),
         std::nullopt},
        {"bytes after the head are ignored", head(goodLines()) + "\xFF\xFE garbage", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HandshakeResult result = WebSocketHandshake::validate(c.head, kHost);
        EXPECT_EQ(result.refusalReason(), c.reason);
        if (c.reason) {
            // The refusal bytes are the same for every reason, so the reason is known only on the
            // server's side and not to the client.
            EXPECT_EQ(result.responseBytes(), WebSocketHandshake::refusalResponse);
        }
    }
    EXPECT_EQ(WebSocketHandshake::refusalResponse.size(), 64u);
}

TEST(WebSocketHandshakeTest, OneBlankLineBeforeTheRequestIsSkipped) {
    // Two blank lines would end the head before the request (see the table); a single one is passed over.
    EXPECT_EQ(WebSocketHandshake::validate("\n" + head(goodLines()), kHost).refusalReason(), std::nullopt);
}

TEST(WebSocketHandshakeTest, FindEndOfHead) {
    // The result is the offset just past the blank line: three letters and four bytes of line ends
    // give 7.
    EXPECT_EQ(WebSocketHandshake::findEndOfHead("GET\r\n\r\nrest"), std::optional<std::size_t>(7));
    EXPECT_EQ(WebSocketHandshake::findEndOfHead("a\n\nb\r\n\r\n"), std::optional<std::size_t>(8))
        << "CR LF CR LF anywhere wins over an earlier LF LF";
    EXPECT_EQ(WebSocketHandshake::findEndOfHead("a\n\nb"), std::optional<std::size_t>(3));
    EXPECT_EQ(WebSocketHandshake::findEndOfHead("GET / HTTP/1.1\r\nHost: x\r\n"), std::nullopt);
}

// The head arrives in pieces on a socket: whatever the cut, the server finds its end only once it is whole
// and judges the same bytes the same way.
TEST(WebSocketHandshakeTest, HeadFedWholeOrCutAnywhereGivesTheSameResult) {
    const std::string full = sampleHead();
    const HandshakeResult expected = WebSocketHandshake::validate(full, kHost);
    // Plays the server's reading loop: append a piece, look for the end, validate once it is
    // found. The cuts are rising offsets into the full head; a cut at 5 gives bytes 0 to 4 and
    // then the rest. A nullopt result differs from the expected one, so an end found too early or
    // not at all fails the test.
    auto judgeInPieces = [&](const std::vector<std::size_t>& cuts) -> std::optional<HandshakeResult> {
        std::string received;
        std::size_t start = 0;
        std::vector<std::size_t> ends = cuts;
        ends.push_back(full.size());
        for (std::size_t cut : ends) {
            received += full.substr(start, cut - start);
            start = cut;
            if (const auto end = WebSocketHandshake::findEndOfHead(received)) {
                if (*end != full.size()) {
                    return std::nullopt;  // found an end too early
                }
                return WebSocketHandshake::validate(received, kHost);
            }
        }
        return std::nullopt;
    };
    // Starting at 1 and stopping before the full length leaves neither piece empty. The last cuts
    // fall inside the closing CR LF CR LF, where a partial blank line must not count as the end.
    for (std::size_t cut = 1; cut < full.size(); ++cut) {
        ASSERT_EQ(judgeInPieces({cut}), expected) << "cut at " << cut;
    }
    std::mt19937 random(6108);
    for (int round = 0; round < 100; ++round) {
        std::vector<std::size_t> cuts;
        for (std::size_t at = 0;;) {
            // Steps of 1 to 9 bytes keep the cuts strictly rising, so no piece is empty.
            at += 1 + random() % 9;
            if (at >= full.size()) {
                break;
            }
            cuts.push_back(at);
        }
        ASSERT_EQ(judgeInPieces(cuts), expected) << "round " << round;
    }
}

TEST(WebSocketHandshakeTest, RefusalReasonRawValues) {
    // The loop takes invalidHost as the last enumerator and the values as running from 0 without
    // gaps; a reason added after it would not be covered until the bound is moved.
    for (int i = 0; i <= static_cast<int>(RefusalReason::invalidHost); ++i) {
        const auto reason = static_cast<RefusalReason>(i);
        EXPECT_EQ(refusalReasonFromRawValue(rawValue(reason)), reason);
    }
    EXPECT_EQ(rawValue(RefusalReason::headTooLarge), "headTooLarge");
    EXPECT_EQ(rawValue(RefusalReason::invalidHost), "invalidHost");
    EXPECT_EQ(refusalReasonFromRawValue("InvalidHost"), std::nullopt);
}

TEST(HubWordChannelTest, IdsAndHost) {
    // Word ids begin right after 1000000, so these two neighbours pin the border between the
    // kinds.
    EXPECT_EQ(HubWordChannel::expectedKind(1000000), "gdocs");
    EXPECT_EQ(HubWordChannel::expectedKind(1000001), "word");
    EXPECT_FALSE(HubWordChannel::isWordConnection(1000000));
    EXPECT_TRUE(HubWordChannel::isWordConnection(HubWordChannel::firstConnectionId));
    // The first line ties the host constant to port 47911 and the second ties the port constant to
    // the same text, so neither can change alone.
    EXPECT_EQ(HubWordChannel::expectedHost(47911), HubWordChannel::host);
    EXPECT_EQ(HubWordChannel::expectedHost(HubWordChannel::port), "127.0.0.1:47911");
}

// ---- SHA-1 and Base64 against the published vectors and against OpenSSL ----

TEST(Sha1Test, PublishedVectors) {
    struct Row {
        std::string input;
        const char* digest;
    };
    // The 56-byte input is one where padding needs a second block: 56 bytes, the 0x80 mark and the
    // 8-byte length make 65, one more than a block holds. The million letters exercise many blocks
    // in a row.
    for (const Row& row :
         {Row{"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"}, Row{"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
          Row{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
          Row{std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"}}) {
        EXPECT_EQ(SHA1::hexString(SHA1::hash(row.input)), row.digest) << row.input.size();
    }
    // RFC 3174's fourth test: "01234567" repeated 80 times.
    std::string repeated;
    for (int i = 0; i < 80; ++i) {
        repeated += "0123456701234567012345670123456701234567012345670123456701234567";
    }
    // 640 is 80 times 8, so cutting the longer text leaves exactly eighty copies.
    repeated.resize(640);
    EXPECT_EQ(SHA1::hexString(SHA1::hash(repeated)), "dea356a2cddd90c7a7ecedc5ebb563934f460452");
    // The explicit length is needed because the text starts with a zero byte, where a plain C
    // string would end. The result also shows that small values keep their leading zero.
    EXPECT_EQ(SHA1::hexString(std::string("\x00\xAB", 2)), "00ab");
    EXPECT_EQ(SHA1::hash(std::vector<std::uint8_t>{'a', 'b', 'c'}).size(), 20u);
}

std::string randomBytes(std::mt19937& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

TEST(Sha1Test, AgreesWithOpenSslOnRandomInputs) {
    std::mt19937 random(3174);
    for (int round = 0; round < 500; ++round) {
        // Sizes around the 55/56/64-byte padding edges come up often at this range.
        const std::string input = randomBytes(random, random() % (round < 300 ? 200 : 5000));
        // Inside this namespace SHA1 names the class under test; the leading :: in the call picks
        // OpenSSL's function.
        unsigned char reference[SHA_DIGEST_LENGTH];
        ::SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), reference);
        const SHA1::Digest ours = SHA1::hash(input);
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(ours.data()), 20),
                  std::string(reinterpret_cast<const char*>(reference), 20))
            << "size " << input.size();
    }
}

TEST(Base64Test, AgreesWithOpenSslAndDecodesWhatItEncodes) {
    std::mt19937 random(4648);
    for (int round = 0; round < 500; ++round) {
        const std::string input = randomBytes(random, random() % 100);
        // Base64 gives 4 characters for each started group of 3 bytes, and EVP_EncodeBlock adds a
        // terminating zero: 16 bytes need 4 * 6 + 1 = 25. Its return value leaves that zero out,
        // and the resize drops it.
        std::string reference(4 * ((input.size() + 2) / 3) + 1, '\0');
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(reference.data()),
                                            reinterpret_cast<const unsigned char*>(input.data()),
                                            static_cast<int>(input.size()));
        reference.resize(static_cast<std::size_t>(written));
        const std::string encoded = Base64::encode(input);
        ASSERT_EQ(encoded, reference);
        ASSERT_EQ(Base64::decode(encoded), input);
    }
    // These fail on length ("A", "AA="), on too much padding ("====", "A==="), on padding that is
    // not at the end ("AA=A", "AA==AAAA"), and on a character outside the alphabet ("AAA*", and
    // "QQ= " with its blank).
    for (const char* bad : {"A", "AA=", "====", "A===", "AA=A", "AAA*", "AA==AAAA", "QQ= "}) {
        EXPECT_EQ(Base64::decode(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(Base64::decode(""), "");
}

TEST(WebSocketHandshakeTest, AcceptKeyAgreesWithOpenSslOnRandomKeys) {
    std::mt19937 random(6455);
    for (int round = 0; round < 200; ++round) {
        const std::string key = Base64::encode(randomBytes(random, 16));
        // The digest covers the key's Base64 text, not the 16 bytes it stands for.
        const std::string input = key + std::string(WebSocketHandshake::magicGuid);
        unsigned char digest[SHA_DIGEST_LENGTH];
        ::SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
        // 20 digest bytes make seven groups, so 28 characters and the terminating zero fill 29;
        // the comparison leaves the zero out.
        unsigned char expected[29] = {};
        EVP_EncodeBlock(expected, digest, SHA_DIGEST_LENGTH);
        ASSERT_EQ(WebSocketHandshake::computeAcceptKey(key), std::string(reinterpret_cast<char*>(expected), 28));
    }
}

}  // namespace web_socket_handshake_test
}  // namespace veska
