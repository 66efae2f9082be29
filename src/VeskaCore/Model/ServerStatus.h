#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeskaCore/Model/ApiInfo.h"
#include "VeskaCore/Model/EngineHealth.h"
#include "VeskaCore/Model/PanelHealth.h"
#include "VeskaCore/Support/JsonError.h"

namespace veska {

// The dictation service's status document. Immutable value; every field is optional.
struct ServerStatus {
    std::optional<std::uint32_t> active;
    std::optional<std::uint32_t> maxActive;
    std::optional<std::uint32_t> queued;
    std::optional<std::uint32_t> maxQueued;
    std::optional<std::string> version;
    std::optional<std::string> backend;
    std::optional<bool> draining;
    std::optional<std::vector<std::string>> langs;
    // The most languages the service accepts in one selection with automatic language identification.
    std::optional<std::uint32_t> autoMax;
    std::optional<std::map<std::string, EngineHealth>> engineHealth;
    std::optional<PanelHealth> panelHealth;
    std::optional<ApiInfo> api;

    // Decodes a status document (UTF-8 bytes). Missing or null members are absent and unknown members ignored;
    // a present value of the wrong type or out of range anywhere fails the whole document, except inside
    // "api": an "api" that does not read as an ApiInfo only leaves `api` absent.
    static JsonResult<ServerStatus> decode(std::string_view bytes);
    // Compact JSON with every present field under its key and absent fields left out, at every depth. Fails
    // only on text that is not valid UTF-8.
    JsonResult<std::string> encode() const;

    static ServerStatus readJson(JsonObjectReader& reader);
    void writeJson(JsonObjectWriter& writer) const;

    // Texts (version, backend, languages, engine names) compare by canonical equivalence.
    friend bool operator==(const ServerStatus& a, const ServerStatus& b);
};

}  // namespace veska
