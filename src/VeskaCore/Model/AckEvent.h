#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "VeskaCore/Support/Json.h"

namespace veska {

// The service's acknowledgement of the stream: what it heard last and how it will treat the take.
// The body of a "ack" message; the discriminator is not part of it.
struct AckEvent {
    std::optional<std::uint32_t> seq;
    std::optional<std::uint64_t> tCliSendNs;
    std::optional<std::uint64_t> tSrvRxNs;
    std::optional<std::string> format;
    std::optional<std::int64_t> sampleRate;
    std::optional<std::vector<std::string>> langs;
    std::optional<double> replayMaxRate;
    std::optional<bool> para;

    static AckEvent readJson(JsonObjectReader& reader);
    // Required and defaulted fields always, optional ones only when present.
    void writeJson(JsonObjectWriter& writer) const;

    auto fields() const { return std::tie(seq, tCliSendNs, tSrvRxNs, format, sampleRate, langs, replayMaxRate, para); }
    friend bool operator==(const AckEvent& a, const AckEvent& b);
};

}  // namespace veska
