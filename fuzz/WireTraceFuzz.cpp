// Frame payloads and streams as arbitrary bytes for the trace library. A line is one JSON object holding dir,
// length and t, only known keys besides, and nothing but numbers and booleans and token strings as values.
// The splitter gives the same payloads whether the stream comes whole or cut, until it stops.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "VeskaCore/Support/Json.h"
#include "VeskaHubTrace/WireTrace.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veska;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string line = WireTrace::line("in", bytes, 42);
    fuzzing::check(line.find('\n') == std::string::npos);
    const JsonResult<nlohmann::json> parsed = parseJson(line);
    fuzzing::check(parsed.ok() && parsed->is_object());
    const nlohmann::json& object = *parsed;
    fuzzing::check(object.at("dir") == "in" && object.at("length") == size && object.at("t") == 42);
    static const std::set<std::string> allowed = {
        "dir",  "length",  "t",          "undecodable",  "type",       "takeId",     "how",
        "kind", "version", "typeLength", "takeIdLength", "howLength",  "kindLength", "versionLength",
        "ok",   "late",    "n",          "canInsert",    "errorLength"};
    for (const auto& [key, value] : object.items()) {
        fuzzing::check(allowed.contains(key));
        fuzzing::check(!value.is_string() || key == "dir" || WireTrace::isToken(value.get<std::string>()));
        fuzzing::check(!value.is_array() && !value.is_object());
    }

    FrameSplitter whole;
    const std::vector<std::string> all = whole.push(bytes);
    FrameSplitter split;
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < size; at += 3) {
        for (auto& payload : split.push(bytes.substr(at, 3))) {
            pieces.push_back(std::move(payload));
        }
    }
    fuzzing::check(all == pieces);
    fuzzing::check(whole.stopped() == split.stopped());
    return 0;
}
