// The stored settings record as arbitrary bytes: whatever decodes must write and read back to the same
// record, and its written form must be stable.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "VeskaUiModel/Settings/AppSettings.h"

using fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veska;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    JsonResult<AppSettings> settings = AppSettings::decode(bytes);
    if (!settings) {
        return 0;
    }
    JsonResult<std::string> written = settings->encode();
    check(written.ok());
    JsonResult<AppSettings> reread = AppSettings::decode(*written);
    check(reread.ok() && *reread == *settings);
    check(*reread->encode() == *written);
    const std::optional<std::vector<std::string>> start = settings->startLangs();
    check(start ? !start->empty() && start->size() <= AppSettings::maxLanguages : settings->languages.empty());
    return 0;
}
