#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace veska {

// One clipboard item with every format it offered, in the order the clipboard listed them. On X11 the
// clipboard holds one item; the list form keeps the contract open to stores that hold several. Plain value.
struct ClipboardItem {
    struct Representation {
        // The format's identifier (a MIME type on Linux).
        std::string type;
        std::vector<std::uint8_t> data;
        friend bool operator==(const Representation&, const Representation&) = default;
    };

    std::vector<Representation> representations;

    friend bool operator==(const ClipboardItem&, const ClipboardItem&) = default;
};

// What a store could read of the clipboard: the items, and how many formats were offered but could not be
// read (they will be missing from a restore).
struct ClipboardSnapshot {
    std::vector<ClipboardItem> items;
    std::size_t unreadableFormats = 0;

    friend bool operator==(const ClipboardSnapshot&, const ClipboardSnapshot&) = default;
};

}  // namespace veska
