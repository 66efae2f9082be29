/*
 * Computes SHA-1 digests and prints bytes as hexadecimal. Input runs byte by byte into a 64-byte
 * block, and each full block is folded into five 32-bit state words. Finishing pads the input
 * through the same path and then writes the state out. Each hash call uses a fresh hasher, so
 * nothing is shared between calls.
 */
#include "VeskaHub/WebSocket/Sha1.h"

#include <bit>

namespace veska {
namespace sha1_detail {

// Holds one running digest: call update any number of times, then finish once. finish feeds
// padding into the same state, so the object cannot be reused afterwards.
class Hasher {
public:
    void update(const std::uint8_t* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            block_[filled_++] = data[i];
            // A full block is compressed at once, so filled_ stays between 0 and 63 outside this
            // loop and the next write is within block_.
            if (filled_ == 64) {
                compress();
                filled_ = 0;
            }
        }
        totalBytes_ += size;
    }

    SHA1::Digest finish() {
        // Taken before the padding, because update also counts the marker and zero bytes in
        // totalBytes_.
        const std::uint64_t totalBits = totalBytes_ * 8;
        const std::uint8_t marker = 0x80;
        update(&marker, 1);
        const std::uint8_t zero = 0;
        // Leaves exactly 8 bytes for the length. A 55-byte message needs no zeros after the
        // marker; with 56 bytes the marker lands at index 56, so the zeros fill that block, it is
        // compressed, and 56 more go into the next.
        while (filled_ != 56) {
            update(&zero, 1);
        }
        // Most significant byte first; the eighth byte fills the block and triggers the last
        // compress, so the state is final when the digest is read.
        for (int shift = 56; shift >= 0; shift -= 8) {
            const auto byte = static_cast<std::uint8_t>(totalBits >> shift);
            update(&byte, 1);
        }
        SHA1::Digest digest{};
        for (std::size_t i = 0; i < 5; ++i) {
            for (std::size_t j = 0; j < 4; ++j) {
                digest[i * 4 + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
            }
        }
        return digest;
    }

private:
    // Needs a full block_. The 16 big-endian words read from it are stretched to 80, one for each
    // round.
    void compress() {
        std::uint32_t w[80];
        for (std::size_t t = 0; t < 16; ++t) {
            w[t] = (std::uint32_t{block_[t * 4]} << 24) | (std::uint32_t{block_[t * 4 + 1]} << 16) |
                   (std::uint32_t{block_[t * 4 + 2]} << 8) | std::uint32_t{block_[t * 4 + 3]};
        }
        for (std::size_t t = 16; t < 80; ++t) {
            w[t] = std::rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
        }
        std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
        for (std::size_t t = 0; t < 80; ++t) {
            std::uint32_t f = 0;
            std::uint32_t k = 0;
            if (t < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (t < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (t < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            // Computed before the shift below overwrites its inputs; the shift runs from e up to a
            // so that each variable takes its neighbour's old value.
            const std::uint32_t temp = std::rotl(a, 5) + f + e + k + w[t];
            e = d;
            d = c;
            c = std::rotl(b, 30);
            b = a;
            a = temp;
        }
        // Added to the state, not assigned, so the digest depends on all earlier blocks too.
        state_[0] += a;
        state_[1] += b;
        state_[2] += c;
        state_[3] += d;
        state_[4] += e;
    }

    std::uint32_t state_[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::uint8_t block_[64] = {};
    std::size_t filled_ = 0;
    std::uint64_t totalBytes_ = 0;
};

}  // namespace sha1_detail

SHA1::Digest SHA1::hash(std::string_view bytes) {
    sha1_detail::Hasher hasher;
    hasher.update(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return hasher.finish();
}

std::vector<std::uint8_t> SHA1::hash(const std::vector<std::uint8_t>& bytes) {
    sha1_detail::Hasher hasher;
    hasher.update(bytes.data(), bytes.size());
    const Digest digest = hasher.finish();
    return {digest.begin(), digest.end()};
}

std::string SHA1::hexString(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        // Unsigned first, so that the shift gives an index of 0 to 15 even where char is signed:
        // 0xAF becomes "af".
        const auto byte = static_cast<std::uint8_t>(c);
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
    return out;
}

std::string SHA1::hexString(const Digest& digest) {
    return hexString(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace veska
