// URLs reach the parser from settings, the environment and the service's notices. A parsed URL must give back
// its text, rebuild from its own components, and never show its user info in the redacted form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzCheck.h"
#include "VeskaCore/Support/Url.h"

using fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using veska::Url;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto url = Url::parse(text);
    if (!url) {
        return 0;
    }
    check(url->toString() == text);
    for (char c : text) {
        check(c > 0x20 && c < 0x7F && c != '\\');
    }
    const auto rebuilt = Url::fromComponents(url->components());
    check(rebuilt && rebuilt->components() == url->components());
    const auto again = Url::parse(rebuilt->toString());
    check(again && again->components() == url->components());

    const auto redacted = Url::parse(url->redactedString());
    check(redacted.has_value());
    check(redacted->userInfo() == (url->userInfo() ? std::optional<std::string>("***") : std::nullopt));

    if (const auto host = url->host(); host && !url->hostIsIpLiteral()) {
        check(host->find_first_of("[]/@?#:") == std::string::npos);
    }
    if (const auto appended = url->appendingPathComponent("api/v1/status")) {
        check(appended->path().ends_with("api/v1/status") && appended->query() == url->query());
    }
    return 0;
}
