#pragma once

#include <cstdint>
#include <variant>

namespace veska {

// Why a binary audio message is not a frame. Lengths count bytes of the whole message, header included, in
// 64 bits: a header may announce up to 2 × (2^32 − 1) + 16 bytes.
struct CodecError {
    struct FrameHeaderTooShort {
        std::int64_t length = 0;
        friend bool operator==(const FrameHeaderTooShort&, const FrameHeaderTooShort&) = default;
    };
    struct PayloadLengthMismatch {
        std::int64_t expected = 0;
        std::int64_t actual = 0;
        friend bool operator==(const PayloadLengthMismatch&, const PayloadLengthMismatch&) = default;
    };

    std::variant<FrameHeaderTooShort, PayloadLengthMismatch> value;

    static CodecError frameHeaderTooShort(std::int64_t length) { return {FrameHeaderTooShort{length}}; }
    static CodecError payloadLengthMismatch(std::int64_t expected, std::int64_t actual) {
        return {PayloadLengthMismatch{expected, actual}};
    }

    friend bool operator==(const CodecError&, const CodecError&) = default;
};

}  // namespace veska
