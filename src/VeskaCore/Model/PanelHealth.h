#pragma once

#include <map>
#include <optional>
#include <string>

#include "VeskaCore/Model/PanelEngineHealth.h"

namespace veska {

// Health of the service's engine panel, in the status document.
struct PanelHealth {
    std::optional<bool> down;
    std::optional<std::string> reason;
    std::optional<bool> lastProbeOk;
    std::optional<std::map<std::string, PanelEngineHealth>> engines;

    static PanelHealth readJson(JsonObjectReader& reader);
    void writeJson(JsonObjectWriter& writer) const;

    // Texts (the reason and engine names) compare by canonical equivalence.
    friend bool operator==(const PanelHealth& a, const PanelHealth& b);
};

}  // namespace veska
