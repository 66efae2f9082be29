/*
 * Checks the bytes a client sends: header form, masking key, masked payload and close payload.
 * Passing a fixed key to encode() makes a frame fully predictable, while the tests on key
 * freshness let the encoder draw its own. applyMask() is also tested directly, because its offset
 * argument decides which key byte meets the first data byte.
 */
#include "VeskaNet/WebSocket/ClientFrameEncoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "VeskaNet/WebSocket/ClientFrameDecoder.h"

namespace veska {
namespace {

struct LengthCase {
    std::size_t payloadSize;
    std::string expectedHeaderPrefix;  // first bytes, before the masking key
};

TEST(ClientFrameEncoderTest, UsesShortestLengthFormAndMasksPayload) {
    const WebSocketFraming::MaskKey key{0x12, 0x34, 0x56, 0x78};
    // The second byte holds the mask bit 0x80 plus the length or a marker. 125 still fits, giving
    // 0xFD; 126 becomes marker 0xFE with 00 7E after it; 65536 no longer fits 16 bits and takes
    // marker 0xFF with eight bytes.
    const LengthCase cases[] = {
        {0, std::string("\x82\x80", 2)},
        {125, std::string("\x82\xFD", 2)},
        {126, std::string("\x82\xFE\x00\x7E", 4)},
        {65535, std::string("\x82\xFE\xFF\xFF", 4)},
        {65536, std::string("\x82\xFF\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
    };
    for (const auto& c : cases) {
        std::string payload(c.payloadSize, '\0');
        for (std::size_t i = 0; i < payload.size(); ++i) {
            // Neighbouring bytes differ, so a payload shifted by a byte or masked with the wrong
            // key byte would show.
            payload[i] = static_cast<char>(i * 7 + 3);
        }
        const std::string frame = ClientFrameEncoder::encode(WebSocketOpcode::binary, payload, key);
        // The 4 is the masking key, which sits between the length and the payload.
        const std::size_t headerSize = c.expectedHeaderPrefix.size() + 4;
        ASSERT_EQ(frame.size(), headerSize + payload.size()) << c.payloadSize;
        EXPECT_EQ(frame.substr(0, c.expectedHeaderPrefix.size()), c.expectedHeaderPrefix) << c.payloadSize;
        EXPECT_EQ(frame.substr(c.expectedHeaderPrefix.size(), 4), std::string("\x12\x34\x56\x78", 4));
        for (std::size_t i = 0; i < payload.size(); ++i) {
            ASSERT_EQ(static_cast<char>(frame[headerSize + i] ^ key[i % 4]), payload[i])
                << "size " << c.payloadSize << " byte " << i;
        }
    }
}

TEST(ClientFrameEncoderTest, MaskingIsItsOwnInverseAtEveryKeyOffset) {
    const WebSocketFraming::MaskKey key{0xA1, 0xB2, 0xC3, 0xD4};
    for (std::size_t offset = 0; offset < 4; ++offset) {
        // Sizes just below, at and above 8 would expose an error in the leftover bytes if the mask
        // is applied in blocks; 0 must leave the buffer alone.
        for (std::size_t size : {0u, 1u, 7u, 8u, 9u, 31u, 1000u}) {
            std::string data(size, 'x');
            for (std::size_t i = 0; i < size; ++i) {
                data[i] = static_cast<char>(i);
            }
            // applyMask() works in place, so the input is copied for both comparisons.
            const std::string original = data;
            WebSocketFraming::applyMask(data.data(), data.size(), key, offset);
            for (std::size_t i = 0; i < size; ++i) {
                // With offset 3, byte 0 meets key[3] and byte 1 wraps round to key[0].
                ASSERT_EQ(static_cast<char>(original[i] ^ key[(i + offset) % 4]), data[i]);
            }
            WebSocketFraming::applyMask(data.data(), data.size(), key, offset);
            EXPECT_EQ(data, original);
        }
    }
}

TEST(ClientFrameEncoderTest, EveryFrameGetsItsOwnKey) {
    const std::string first = ClientFrameEncoder::encode(WebSocketOpcode::text, "same");
    const std::string second = ClientFrameEncoder::encode(WebSocketOpcode::text, "same");
    // 0x81 is a final text frame and 0x84 the mask bit plus length 4, so the key occupies bytes 2
    // to 5.
    EXPECT_EQ(first.substr(0, 2), std::string("\x81\x84", 2));
    // Equal keys for two frames would happen by chance once in 2^32 runs.
    EXPECT_NE(first.substr(2, 4), second.substr(2, 4));
}

TEST(ClientFrameEncoderTest, ClosePayloadIsCodeThenReason) {
    // The code goes high byte first: 1000 is 03 E8 and 4001 is 0F A1. An empty reason adds
    // nothing.
    EXPECT_EQ(WebSocketFraming::closePayload(1000, ""), std::string("\x03\xE8", 2));
    EXPECT_EQ(WebSocketFraming::closePayload(1000, "para"), std::string("\x03\xE8para", 6));
    EXPECT_EQ(WebSocketFraming::closePayload(4001, "x"), std::string("\x0F\xA1x", 3));
}

// Keys are drawn from the secure generator in batches: across several batch boundaries each key is fresh
// (no run of zeroes from a spent batch, no key handed out twice).
TEST(ClientFrameEncoderTest, FreshMaskKeysStayDistinctAcrossBatches) {
    std::set<std::uint32_t> seen;
    std::size_t zeroes = 0;
    constexpr std::size_t kKeys = 2000;
    for (std::size_t i = 0; i < kKeys; ++i) {
        const auto key = ClientFrameEncoder::freshMaskKey();
        // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would
        // overflow a signed int. Packing is one to one, so equal values mean equal keys.
        const std::uint32_t value = static_cast<std::uint32_t>(key[0]) | static_cast<std::uint32_t>(key[1]) << 8 |
                                    static_cast<std::uint32_t>(key[2]) << 16 | static_cast<std::uint32_t>(key[3]) << 24;
        zeroes += value == 0 ? 1 : 0;
        seen.insert(value);
    }
    // A genuine random key of zero is possible, but 2000 draws hit it only about once in two
    // million runs.
    EXPECT_EQ(zeroes, 0u);
    // 2000 random 32-bit keys collide with a chance below one in two thousand; allow one collision.
    EXPECT_GE(seen.size(), kKeys - 1);
}

}  // namespace
}  // namespace veska
