#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veska {

// What the focus probe read about the focused element of the front application at one moment. Roles use the
// names the routing rules know ("AXTextField", "AXTextArea", "AXComboBox", "AXWebArea", subrole
// "AXSecureTextField"); the platform layer maps its own roles onto them. A read that failed is absent or false.
struct FocusSnapshot {
    std::optional<std::string> role;
    std::optional<std::string> subrole;
    bool selectedTextSettable = false;
    bool secureInputEnabled = false;
    std::optional<std::int32_t> pid;

    friend bool operator==(const FocusSnapshot&, const FocusSnapshot&) = default;
};

// Where the focused element sits: its role, whether it is the application element itself, and whether it or
// one of its nearest ancestors (at most 64 elements examined) is a web area.
struct WebTreeFacts {
    std::optional<std::string> role;
    bool isAppElement = false;
    bool inWebArea = false;

    friend bool operator==(const WebTreeFacts&, const WebTreeFacts&) = default;
};

}  // namespace veska
