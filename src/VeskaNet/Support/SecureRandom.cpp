/*
 * Fills a buffer through RAND_bytes, whose length is an int, so larger buffers go in several
 * chunks; an empty one makes no call.
 */
#include "VeskaNet/Support/SecureRandom.h"

#include <openssl/rand.h>

#include <climits>
#include <stdexcept>

namespace veska {

void SecureRandom::fill(std::span<std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::size_t chunk = bytes.size() > INT_MAX ? INT_MAX : bytes.size();
        if (RAND_bytes(bytes.data(), static_cast<int>(chunk)) != 1) {
            throw std::runtime_error("Secure random generator failed");
        }
        bytes = bytes.subspan(chunk);
    }
}

}  // namespace veska
