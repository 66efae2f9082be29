// Recording metadata files are read back from a folder that anything running as the user can write to.
// Whatever decodes must name a file inside the folder and survive a write and a second read unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzCheck.h"
#include "VeskaCore/Retention/RecordingFileNames.h"
#include "VeskaCore/Retention/RecordingMetaCodec.h"

using fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veska;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    JsonResult<RecordingMeta> meta = RecordingMetaCodec::decode(bytes);
    if (!meta) {
        return 0;
    }
    check(RecordingFileNames::isUsableId(meta->id));
    // Decoded text is valid UTF-8 and decoded dates are whole seconds, so the round trip is exact.
    JsonResult<std::string> written = RecordingMetaCodec::encode(*meta);
    check(written.ok());
    JsonResult<RecordingMeta> reread = RecordingMetaCodec::decode(*written);
    check(reread.ok() && *reread == *meta);
    check(*RecordingMetaCodec::encode(*reread) == *written);
    return 0;
}
