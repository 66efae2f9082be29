#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>

namespace veska {

// One key event that this program injects (through XTest): an X keycode going down or up.
struct SyntheticKey {
    std::uint32_t xKeycode = 0;
    bool pressed = false;
    friend bool operator==(const SyntheticKey&, const SyntheticKey&) = default;
};

// The keys our own synthesised paste is about to inject, so the key listener can tell them from the keys that
// test tools and assistive software inject through the same XTest device, which must reach it. The paster
// announces its keys just before it injects them; the listener consumes each as it sees it. An announced key
// never seen is forgotten after its lifetime, so a lost event cannot hide a later real one for long.
// Thread-safe.
class SyntheticKeyLedger {
public:
    using Clock = std::chrono::steady_clock;

    void expect(std::span<const SyntheticKey> keys, std::chrono::milliseconds lifetime = std::chrono::seconds(2));
    // Whether `key`, seen coming from the XTest device, was announced; an announced key is consumed once.
    bool consume(const SyntheticKey& key);

private:
    struct Expected {
        SyntheticKey key;
        Clock::time_point deadline;
    };

    std::mutex mutex_;
    std::deque<Expected> expected_;
};

}  // namespace veska
