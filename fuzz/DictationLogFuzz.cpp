// The stored dictation log as arbitrary bytes. A decoded log writes without failing and reads back equal;
// after that first write (which may round a time to the clock's precision) the written form is stable. The
// texts a row shows are computed for every entry.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "VeskaUiModel/Dictation/DictationLog.h"

using fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veska;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    JsonResult<DictationLog> log = DictationLog::decode(bytes);
    if (!log) {
        return 0;
    }
    check(log->entries().size() <= 100000);
    JsonResult<std::string> written = log->encode();
    check(written.ok());
    JsonResult<DictationLog> reread = DictationLog::decode(*written);
    check(reread.ok() && *reread == *log);
    check(*reread->encode() == *written);
    for (const DictationEntry& entry : log->entries()) {
        (void)entry.leftMeta();
        (void)entry.rightMeta();
        (void)entry.preview(40);
        (void)entry.segments();
    }
    DictationLog added;
    for (const DictationEntry& entry : log->entries()) {
        added.add(entry, StorageOption::keepTextOnly);
    }
    check(added.entries().size() <= DictationLog::capacity);
    return 0;
}
