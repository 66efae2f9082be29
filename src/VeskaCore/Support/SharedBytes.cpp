#include "VeskaCore/Support/SharedBytes.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace veska {

SharedBytes::Block* SharedBytes::allocate(std::size_t size) {
    if (size > std::numeric_limits<std::size_t>::max() - sizeof(Block)) {
        throw std::bad_alloc();
    }
    // Exactly the header and the bytes: no slack after the last byte for a stray read to land in unnoticed.
    void* room = ::operator new(sizeof(Block) + size);
    return ::new (room) Block{1, size};
}

void SharedBytes::destroy(Block* block) noexcept {
    block->~Block();
    // Unsized: clang builds without sized deallocation unless asked.
    ::operator delete(static_cast<void*>(block));
}

SharedBytes::SharedBytes(std::span<const std::uint8_t> bytes)
    : SharedBytes(make(bytes.size(),
                       [&](std::span<std::uint8_t> out) { std::memcpy(out.data(), bytes.data(), bytes.size()); })) {}

bool operator==(const SharedBytes& a, const SharedBytes& b) noexcept {
    return a.block_ == b.block_ || (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()));
}

}  // namespace veska
