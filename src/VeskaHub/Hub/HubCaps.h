#pragma once

namespace veska {

// What a hub client announces about itself in its hello. Kept with the connection; no routing decision reads
// it.
struct HubCaps {
    bool html = false;
    bool uncertainMarks = false;

    friend bool operator==(const HubCaps&, const HubCaps&) = default;
};

}  // namespace veska
