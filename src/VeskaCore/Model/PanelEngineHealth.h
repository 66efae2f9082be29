#pragma once

#include <cstdint>
#include <optional>

namespace veska {

class JsonObjectReader;
class JsonObjectWriter;

// One engine of the service's engine panel, in the status document.
struct PanelEngineHealth {
    std::optional<bool> degraded;
    std::optional<std::uint32_t> consecutiveErrors;
    std::optional<std::uint64_t> sinceNs;

    static PanelEngineHealth readJson(JsonObjectReader& reader);
    void writeJson(JsonObjectWriter& writer) const;

    friend bool operator==(const PanelEngineHealth&, const PanelEngineHealth&) = default;
};

}  // namespace veska
