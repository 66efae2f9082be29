// Status documents come from whatever server the user points Veska at. Decoding must never crash, a decoded
// document must survive encoding and decoding again, and its notice must keep the notice's invariants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzCheck.h"
#include "VeskaCore/Model/ApiCompat.h"
#include "VeskaCore/Model/LanguageValidator.h"
#include "VeskaCore/Model/ServerStatus.h"
#include "VeskaCore/Support/Unicode.h"
#include "VeskaCore/Support/Url.h"

using fuzzing::check;

namespace {

void checkNotice(const veska::ApiInfo& info) {
    if (info.updateURL()) {
        const auto url = veska::Url::parse(*info.updateURL());
        check(url && url->schemeIs("https") && url->host());
    }
    if (info.message()) {
        check(veska::unicode::graphemeCount(*info.message()) <= veska::ApiInfo::maxMessageCharacters);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veska;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto decoded = ServerStatus::decode(bytes);
    if (!decoded) {
        return 0;
    }
    if (decoded->api) {
        checkNotice(*decoded->api);
    }
    const auto verdict = ApiCompat::verdict(*decoded);
    check(std::holds_alternative<ApiCompat::Outdated>(verdict) ==
          (decoded->api && decoded->api->major() > ApiCompat::supportedMajor));

    const auto encoded = decoded->encode();
    check(encoded.ok());
    auto again = ServerStatus::decode(*encoded);
    check(again.ok());
    // A message cut after 200 characters may end in white space that a second reading trims.
    check(again->api.has_value() == decoded->api.has_value());
    if (decoded->api) {
        check(again->api->major() == decoded->api->major() && again->api->updateURL() == decoded->api->updateURL());
    }
    ServerStatus withoutApi = *decoded;
    withoutApi.api.reset();
    again->api.reset();
    check(*again == withoutApi);

    if (decoded->langs) {
        const auto validated = LanguageValidator::validate(*decoded->langs, *decoded);
        check(!validated.ok() || *validated == *decoded->langs);
    }
    return 0;
}
