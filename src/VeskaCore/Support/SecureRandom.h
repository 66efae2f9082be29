#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace veska {

// Bytes from the kernel's cryptographically secure generator (getrandom), the one source of every random
// value the program needs: record ids, WebSocket keys and masks, retry jitter. Nothing falls back to a weaker
// source. getrandom only fails on a kernel without it (Linux before 3.17) or with bad arguments, neither of
// which the program can recover from, so a failure is fatal: it says so on standard error and aborts.
// Safe from any thread.
struct SecureRandom {
    static void fill(std::span<std::uint8_t> bytes);
    static std::uint64_t next64();
};

}  // namespace veska
