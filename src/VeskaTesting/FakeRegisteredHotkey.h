#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "VeskaInput/Platform/RegisteredHotkey.h"

namespace veska {

// For tests of the shell: registers whatever is not listed as taken, and delivers the edges the test sends.
class FakeRegisteredHotkey final : public RegisteredHotkey {
public:
    explicit FakeRegisteredHotkey(EdgeHandler onEdge) : onEdge_(std::move(onEdge)) {}

    Result<Ok, std::string> registerCombination(HotkeyCode key, HotkeyModifiers modifiers) override {
        unregister();
        if (takenKey && *takenKey == key && takenModifiers == (modifiers - HotkeyModifiers::fn)) {
            return fail(std::string("taken by another application"));
        }
        registered_ = true;
        key_ = key;
        modifiers_ = modifiers - HotkeyModifiers::fn;
        return Ok{};
    }
    void unregister() override { registered_ = false; }
    bool isRegistered() const override { return registered_; }

    HotkeyCode key() const { return key_; }
    HotkeyModifiers modifiers() const { return modifiers_; }
    // Delivers an edge at once, stamped `atMs`; dropped while nothing is registered.
    void send(Edge edge, std::uint64_t atMs = 0) {
        if (registered_ && onEdge_) {
            onEdge_(edge, atMs);
        }
    }

    std::optional<HotkeyCode> takenKey;
    HotkeyModifiers takenModifiers;

private:
    EdgeHandler onEdge_;
    bool registered_ = false;
    HotkeyCode key_;
    HotkeyModifiers modifiers_;
};

}  // namespace veska
