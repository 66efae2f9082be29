#include "VeskaCore/Support/SharedBytes.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define VESKA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESKA_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(VESKA_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace veska {
namespace {

constexpr std::size_t kChunkBytes = 256 * 1024;
// Larger payloads get a block of their own, so that one of them never leaves most of a chunk unused.
constexpr std::size_t kLargestCarved = kChunkBytes / 32;
constexpr std::size_t kAlignment = 16;

// Under the address sanitizer the room between payloads and the rest of a chunk stay poisoned, so reading
// past a payload is caught as it is on the heap.
void poison([[maybe_unused]] const void* at, [[maybe_unused]] std::size_t size) {
#if defined(VESKA_ADDRESS_SANITIZER)
    ASAN_POISON_MEMORY_REGION(at, size);
#endif
}

void unpoison([[maybe_unused]] const void* at, [[maybe_unused]] std::size_t size) {
#if defined(VESKA_ADDRESS_SANITIZER)
    ASAN_UNPOISON_MEMORY_REGION(at, size);
#endif
}

class Chunk {
public:
    // Null when the system has no memory to map.
    static std::shared_ptr<Chunk> map() {
        void* base = ::mmap(nullptr, kChunkBytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (base == MAP_FAILED) {
            return nullptr;
        }
        poison(base, kChunkBytes);
        return std::shared_ptr<Chunk>(new Chunk(static_cast<std::uint8_t*>(base)));
    }
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;
    ~Chunk() {
        unpoison(base_, kChunkBytes);
        ::munmap(base_, kChunkBytes);
    }

    // Room for `size` bytes, or null once the chunk is full.
    std::uint8_t* carve(std::size_t size) {
        const std::size_t rounded = (size + kAlignment - 1) / kAlignment * kAlignment;
        if (rounded > kChunkBytes - used_) {
            return nullptr;
        }
        std::uint8_t* piece = base_ + used_;
        used_ += rounded;
        unpoison(piece, size);
        return piece;
    }

private:
    explicit Chunk(std::uint8_t* base) : base_(base) {}

    std::uint8_t* base_;
    std::size_t used_ = 0;
};

}  // namespace

std::shared_ptr<std::uint8_t[]> SharedBytes::allocate(std::size_t size) {
    if (size <= kLargestCarved) {
        // Per thread, so no lock; a payload made here may still be dropped on any thread.
        thread_local std::shared_ptr<Chunk> current;
        std::uint8_t* piece = current ? current->carve(size) : nullptr;
        if (!piece) {
            current = Chunk::map();
            piece = current ? current->carve(size) : nullptr;
        }
        if (piece) {
            return std::shared_ptr<std::uint8_t[]>(current, piece);
        }
    }
    return std::make_shared_for_overwrite<std::uint8_t[]>(size);
}

SharedBytes::SharedBytes(std::span<const std::uint8_t> bytes)
    : SharedBytes(make(bytes.size(), [&](std::span<std::uint8_t> out) {
          std::memcpy(out.data(), bytes.data(), bytes.size());
      })) {}

bool operator==(const SharedBytes& a, const SharedBytes& b) noexcept {
    return a.size_ == b.size_ && (a.bytes_ == b.bytes_ || std::equal(a.begin(), a.end(), b.begin()));
}

}  // namespace veska
