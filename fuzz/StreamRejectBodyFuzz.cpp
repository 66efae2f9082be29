// The body of a refused stream upgrade is read from any server; reading it must never crash, and a notice it
// yields must keep the notice's invariants and survive encoding and decoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzCheck.h"
#include "VeskaCore/Model/ApiCompat.h"
#include "VeskaCore/Support/Json.h"
#include "VeskaCore/Support/Unicode.h"
#include "VeskaCore/Support/Url.h"

using fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veska;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto info = ApiCompat::outdated(bytes);
    if (!info) {
        return 0;
    }
    if (info->updateURL()) {
        const auto url = Url::parse(*info->updateURL());
        check(url && url->schemeIs("https") && url->host());
    }
    if (info->message()) {
        check(unicode::graphemeCount(*info->message()) <= ApiInfo::maxMessageCharacters);
    }
    const auto encoded = encodeJsonRecord(*info);
    check(encoded.ok());
    const auto decoded = decodeJsonRecord<ApiInfo>(std::string_view(*encoded));
    check(decoded.ok() && decoded->major() == info->major() && decoded->updateURL() == info->updateURL());
    return 0;
}
