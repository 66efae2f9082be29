#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace veska {

// Bytes from the operating system's cryptographically secure generator (through OpenSSL). Masking keys and
// handshake keys must be unpredictable to intermediaries, so nothing here falls back to a weaker source:
// a generator failure throws std::runtime_error. Safe from any thread.
struct SecureRandom {
    static void fill(std::span<std::uint8_t> bytes);
};

}  // namespace veska
