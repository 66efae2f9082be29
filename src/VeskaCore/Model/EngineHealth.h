#pragma once

#include <cstdint>
#include <optional>

namespace veska {

class JsonObjectReader;
class JsonObjectWriter;

// Counters of one engine in the service's status document.
struct EngineHealth {
    std::optional<std::uint32_t> chunks;
    std::optional<std::uint32_t> placeholderCount;
    std::optional<std::uint32_t> emptyCount;
    std::optional<std::uint32_t> errors;

    static EngineHealth readJson(JsonObjectReader& reader);
    void writeJson(JsonObjectWriter& writer) const;

    friend bool operator==(const EngineHealth&, const EngineHealth&) = default;
};

}  // namespace veska
