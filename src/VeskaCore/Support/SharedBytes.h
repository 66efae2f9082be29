#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>

namespace veska {

// Bytes that never change once made, shared by every copy: copying costs a reference count, not the bytes.
// For payloads that are handed on while also being kept (a take's audio frames, sent and held for a replay).
//
// Threads: the bytes are never written after `make` returns, so copies may be read, copied and dropped on any
// threads at once; one SharedBytes object itself is not to be assigned on one thread while another reads it.
// Ownership: the last copy dropped frees the bytes; a pointer or span taken from `data()` is valid only while
// some copy is alive.
// Errors: making bytes throws std::bad_alloc when there is no memory; nothing else throws.
//
// The count and the bytes are one heap allocation of exactly the size asked for, so the address sanitizer
// sees every payload as the heap block it is: a read past the end or after the last copy is dropped is
// reported, as it would be for a std::vector.
class SharedBytes {
public:
    SharedBytes() noexcept = default;
    // Copies `bytes` once.
    explicit SharedBytes(std::span<const std::uint8_t> bytes);
    SharedBytes(std::initializer_list<std::uint8_t> bytes)
        : SharedBytes(std::span<const std::uint8_t>(bytes.begin(), bytes.size())) {}
    // Makes `size` bytes and lets `fill` write all of them before they are shared. If `fill` throws, the
    // bytes are freed and the exception passes on.
    template <class Fill>
    static SharedBytes make(std::size_t size, Fill&& fill) {
        SharedBytes made;
        if (size > 0) {
            made.block_ = allocate(size);
            fill(std::span<std::uint8_t>(bytesOf(made.block_), size));
        }
        return made;
    }

    SharedBytes(const SharedBytes& other) noexcept : block_(other.block_) {
        if (block_) {
            // A new copy needs no ordering: it is made from a copy that is alive, which keeps the block.
            block_->references.fetch_add(1, std::memory_order_relaxed);
        }
    }
    SharedBytes(SharedBytes&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    SharedBytes& operator=(SharedBytes other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~SharedBytes() { release(block_); }

    const std::uint8_t* data() const noexcept { return block_ ? bytesOf(block_) : nullptr; }
    std::size_t size() const noexcept { return block_ ? block_->size : 0; }
    bool empty() const noexcept { return block_ == nullptr; }
    const std::uint8_t* begin() const noexcept { return data(); }
    const std::uint8_t* end() const noexcept { return data() + size(); }
    std::uint8_t operator[](std::size_t index) const noexcept { return bytesOf(block_)[index]; }

    // Equal when the bytes are, wherever they are kept.
    friend bool operator==(const SharedBytes& a, const SharedBytes& b) noexcept;

private:
    // Heads the allocation; the bytes follow it directly. Never made empty: no bytes means no block.
    struct Block {
        std::atomic<std::size_t> references;
        std::size_t size;
    };

    static std::uint8_t* bytesOf(Block* block) noexcept { return reinterpret_cast<std::uint8_t*>(block + 1); }
    // A block for `size` (> 0) uninitialised bytes, held once.
    static Block* allocate(std::size_t size);
    static void destroy(Block* block) noexcept;
    static void release(Block* block) noexcept {
        // The last copy's drop must see every other copy's reads done (acquire), and theirs must be ordered
        // before their drop (release).
        if (block && block->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            destroy(block);
        }
    }

    Block* block_ = nullptr;
};

}  // namespace veska
