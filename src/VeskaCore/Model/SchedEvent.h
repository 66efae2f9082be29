#pragma once

#include "VeskaCore/Support/Json.h"

namespace veska {

// A scheduling notice with no payload this client reads; any two are equal.
struct SchedEvent {
    static SchedEvent readJson(JsonObjectReader&) { return {}; }
    void writeJson(JsonObjectWriter&) const {}

    friend bool operator==(const SchedEvent&, const SchedEvent&) { return true; }
};

}  // namespace veska
