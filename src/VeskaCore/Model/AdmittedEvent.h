#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "VeskaCore/Support/Json.h"

namespace veska {

// The take left the queue and is being recognised.
// The body of a "admitted" message; the discriminator is not part of it.
struct AdmittedEvent {
    std::optional<std::string> uid;
    std::optional<std::uint64_t> queuedMs;
    std::optional<double> bufferedS;

    static AdmittedEvent readJson(JsonObjectReader& reader);
    // Required and defaulted fields always, optional ones only when present.
    void writeJson(JsonObjectWriter& writer) const;

    auto fields() const { return std::tie(uid, queuedMs, bufferedS); }
    friend bool operator==(const AdmittedEvent& a, const AdmittedEvent& b);
};

}  // namespace veska
