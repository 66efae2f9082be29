#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

namespace veska {

// Bytes that never change once made, shared by every copy: copying costs a reference count, not the bytes.
// For payloads that are handed on while also being kept (a take's audio frames, sent and held for a replay).
// Copies may be read and dropped from any thread.
//
// Small payloads are carved one after another from chunks whose pages are mapped in one call, per thread: a
// take keeps ten new 3.2 KB frames a second until it ends, and taken from the heap one by one, each new page
// of them would fault in the middle of a frame's work. A chunk is released when the last payload in it is.
class SharedBytes {
public:
    SharedBytes() = default;
    // Copies `bytes` once.
    explicit SharedBytes(std::span<const std::uint8_t> bytes);
    SharedBytes(std::initializer_list<std::uint8_t> bytes)
        : SharedBytes(std::span<const std::uint8_t>(bytes.begin(), bytes.size())) {}
    // Makes `size` bytes and lets `fill` write all of them before they are shared.
    template <class Fill>
    static SharedBytes make(std::size_t size, Fill&& fill) {
        SharedBytes made;
        if (size > 0) {
            auto storage = allocate(size);
            fill(std::span<std::uint8_t>(storage.get(), size));
            made.bytes_ = std::move(storage);
            made.size_ = size;
        }
        return made;
    }

    const std::uint8_t* data() const noexcept { return bytes_.get(); }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const std::uint8_t* begin() const noexcept { return data(); }
    const std::uint8_t* end() const noexcept { return data() + size_; }
    std::uint8_t operator[](std::size_t index) const noexcept { return bytes_.get()[index]; }

    // Equal when the bytes are, wherever they are kept.
    friend bool operator==(const SharedBytes& a, const SharedBytes& b) noexcept;

private:
    // Uninitialised room for `size` (> 0) bytes.
    static std::shared_ptr<std::uint8_t[]> allocate(std::size_t size);

    std::shared_ptr<const std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
};

}  // namespace veska
