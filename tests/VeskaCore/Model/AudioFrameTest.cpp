/*
 * Pins the binary form of an audio frame: a 16-byte header with sequence number, sample count and
 * send time, least significant byte first, then the 16-bit samples. Expected bytes come from
 * header() and withPayload(), which share no code with the encoder. A frame is built either from
 * samples, which fix the count, or from a count and raw bytes, which may disagree; decode() takes
 * only messages whose length fits the announced count.
 */
#include "VeskaCore/Model/AudioFrame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace veska {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Shifting gives the same bytes on any host. The sequence number takes offsets 0 to 3, the count 4
// to 7 and the time 8 to 15; a count of 1600 (0x640) becomes 40 06 00 00.
Bytes header(std::uint32_t seq, std::uint32_t nSamples, std::uint64_t tCliSendNs) {
    Bytes out;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(seq >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(nSamples >> (8 * i)));
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(tCliSendNs >> (8 * i)));
    return out;
}

// Takes a length in bytes, not samples, so that odd lengths can be built too.
Bytes withPayload(Bytes head, std::size_t payloadBytes) {
    head.resize(head.size() + payloadBytes, 0xAB);
    return head;
}

TEST(AudioFrameTest, EncodesHeaderAndSamplesLeastSignificantByteFirst) {
    std::vector<std::int16_t> samples(1600, 0);
    // The values show two's complement and byte order: -2 is FE FF, -32768 is 00 80 and 32767 is
    // FF 7F. The last sample shows that the payload is written to its end, at 16 + 2 × 1600 = 3216
    // bytes.
    samples[0] = -2;
    samples[1] = -32768;
    samples[2] = 32767;
    samples[1599] = 0x1234;
    const AudioFrame frame(0x01020304, 0x1122334455667788, samples);
    EXPECT_EQ(frame.nSamples, 1600u);

    const Bytes message = frame.encode();
    ASSERT_EQ(message.size(), 3216u);
    EXPECT_EQ(Bytes(message.begin(), message.begin() + 16),
              (Bytes{0x04, 0x03, 0x02, 0x01, 0x40, 0x06, 0x00, 0x00, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(Bytes(message.begin() + 16, message.begin() + 22), (Bytes{0xFE, 0xFF, 0x00, 0x80, 0xFF, 0x7F}));
    EXPECT_EQ(Bytes(message.end() - 2, message.end()), (Bytes{0x34, 0x12}));
    EXPECT_EQ(frame.toInt16Samples(), samples);

    auto decoded = AudioFrame::decode(message);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, frame);
    EXPECT_EQ(decoded->encode(), message);

    // Sent again later: only the sequence number and the send time change.
    auto resent = AudioFrame::decode(frame.encodeAs(7, 9));
    ASSERT_TRUE(resent.ok());
    EXPECT_EQ(*resent, AudioFrame(7, frame.nSamples, 9, frame.samples));
}

// A frame is kept for a replay and handed on to be sent: its copies hold the samples once, and equality still
// means equal samples, wherever they are kept.
TEST(AudioFrameTest, CopiesShareTheSamplesAndCompareByContent) {
    const std::vector<std::int16_t> samples{1, -2, 3};
    const AudioFrame frame(1, 2, samples);
    const AudioFrame copy = frame;
    EXPECT_EQ(copy.samples.data(), frame.samples.data());

    const AudioFrame twin(1, 2, samples);
    // Storage must differ here, so that the equality below can only come from comparing content.
    EXPECT_NE(twin.samples.data(), frame.samples.data());
    EXPECT_EQ(twin, frame);
    const AudioFrame other(1, 2, std::vector<std::int16_t>{1, -2, 4});
    EXPECT_NE(other, frame);
    const AudioFrame shorter(1, 2, std::vector<std::int16_t>{1, -2});
    EXPECT_NE(shorter.samples, frame.samples);
    EXPECT_EQ(SharedBytes(), SharedBytes(std::span<const std::uint8_t>()));
}

TEST(AudioFrameTest, DecodeRefusesWholeMessagesWithWrongLengths) {
    struct Case {
        const char* name;
        Bytes message;
        std::optional<CodecError> error;  // nullopt: decodes
    };
    // Both numbers in a length error are whole message lengths, expected before actual: one sample
    // announces 16 + 2 = 18 bytes. A count of 0x80000000 needs 2^32 payload bytes, which is 0 in
    // 32 bits, so narrower arithmetic would accept the bare header.
    const Case cases[] = {
        {"empty", {}, CodecError::frameHeaderTooShort(0)},
        {"15 bytes", Bytes(15, 0), CodecError::frameHeaderTooShort(15)},
        {"header only, 0 samples", header(7, 0, 9), std::nullopt},
        {"header only, 1 sample", header(7, 1, 9), CodecError::payloadLengthMismatch(18, 16)},
        {"one byte short", withPayload(header(1, 1600, 0), 3199), CodecError::payloadLengthMismatch(3216, 3215)},
        {"one byte long", withPayload(header(1, 1600, 0), 3201), CodecError::payloadLengthMismatch(3216, 3217)},
        {"exact 1600", withPayload(header(1, 1600, 0), 3200), std::nullopt},
        // The announced length needs 64 bits: 16 + 2 × (2^32 − 1).
        {"largest count", header(1, 0xFFFFFFFF, 0), CodecError::payloadLengthMismatch(8589934606, 16)},
        {"count wraps in 32 bits", withPayload(header(1, 0x80000000, 0), 0),
         CodecError::payloadLengthMismatch(4294967312, 16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = AudioFrame::decode(c.message);
        if (c.error) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), *c.error);
        } else {
            ASSERT_TRUE(result.ok());
            // One byte is enough because the accepted cases use sequence numbers below 256.
            EXPECT_EQ(result->seq, c.message[0]);
            // The frame holds its samples as raw bytes, so this size counts bytes.
            EXPECT_EQ(result->samples.size(), c.message.size() - 16);
            EXPECT_EQ(result->encode(), c.message);
        }
    }
}

TEST(AudioFrameTest, RawFramesKeepTheCallersCountAndNeverReadPastThePayload) {
    struct Case {
        std::uint32_t nSamples;
        Bytes payload;
        std::vector<std::int16_t> samples;
    };
    // What can be read is the smaller of the count and the whole byte pairs present: count 3 with
    // 3 bytes gives one sample.
    const Case cases[] = {
        {2, {0x01, 0x00, 0xFF, 0xFF}, {1, -1}},
        {1, {0x01, 0x00, 0xFF, 0xFF}, {1}},  // extra bytes ignored
        {3, {0x01, 0x00, 0xFF}, {1}},        // short payload: only whole samples
        {5, {}, {}},
    };
    for (const auto& c : cases) {
        const AudioFrame frame(3, c.nSamples, 4, SharedBytes(c.payload));
        EXPECT_EQ(frame.toInt16Samples(), c.samples);
        const Bytes message = frame.encode();
        // The count goes out as given, even where the payload does not fit it.
        EXPECT_EQ(message, [&] {
            Bytes expected = header(3, c.nSamples, 4);
            expected.insert(expected.end(), c.payload.begin(), c.payload.end());
            return expected;
        }());
    }
}

TEST(AudioFrameTest, EmptySampleListMakesAHeaderOnlyFrame) {
    const AudioFrame frame(9, 1, std::span<const std::int16_t>());
    EXPECT_EQ(frame.encode(), header(9, 0, 1));
    // The count takes part in equality: neither frame has sample bytes, but the first one derived
    // a count of 0 from its empty list.
    EXPECT_NE(frame, AudioFrame(9, 1, 1, {}));
    EXPECT_EQ(frame, AudioFrame(9, 0, 1, {}));
}

}  // namespace
}  // namespace veska
