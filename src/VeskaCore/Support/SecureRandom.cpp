/*
 * Fills buffers with kernel randomness by asking getrandom again for whatever is still missing;
 * the 64-bit draw is one such fill over an integer's own bytes.
 */
#include "VeskaCore/Support/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace veska {

void SecureRandom::fill(std::span<std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t got = ::getrandom(bytes.data(), bytes.size(), 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::fprintf(stderr, "veska: the secure random generator failed (getrandom: %s)\n", std::strerror(errno));
            std::abort();
        }
        // getrandom may return fewer bytes than asked, so the unfilled tail goes round again.
        bytes = bytes.subspan(static_cast<std::size_t>(got));
    }
}

std::uint64_t SecureRandom::next64() {
    std::uint64_t value = 0;
    fill(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&value), sizeof value));
    return value;
}

}  // namespace veska
