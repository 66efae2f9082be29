// What the script tool prints, as arbitrary bytes: the first byte picks the flags (killed, exit code), the rest
// splits into standard output and standard error at a point the input chooses. A read-back always carries
// the PRE line's values, and a killed run is never judged read or read back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "VeskaCore/Support/Unicode.h"
#include "VeskaHub/Word/WordReplies.h"
#include "VeskaHub/Word/WordScripts.h"
#include "VeskaHub/Word/WordText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veska;
    if (size < 2) {
        return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::size_t cut = data[1] % (bytes.size() + 1);
    ScriptRun run{unicode::decodeLossy(bytes.substr(0, cut)), unicode::decodeLossy(bytes.substr(cut)),
                  (data[0] & 1) ? 1 : 0, (data[0] & 2) != 0};

    const std::optional<WordPre> pre = WordPre::parse(run.standardError);
    const WordInsertReply reply = WordInsertReply::parse(run);
    if (const auto* readBack = reply.as<WordInsertReply::ReadBack>()) {
        fuzzing::check(!run.killed && pre && readBack->pre == *pre);
    }
    if (const auto* unknown = reply.as<WordInsertReply::Unknown>()) {
        fuzzing::check(unknown->pre == pre);
    }
    const WordReread reread = WordReread::parse(run);
    fuzzing::check(!(run.killed && reread.is<WordReread::Read>()));
    if (const auto code = run.errorCode()) {
        fuzzing::check(*code < 0 || *code == 0);
    }

    // The same bytes as a dictated text with ranges: the scripts are built and the highlights stay in bounds.
    std::vector<std::vector<std::int64_t>> ranges;
    for (std::size_t i = 0; i + 1 < std::min<std::size_t>(size, 16); i += 2) {
        ranges.push_back({static_cast<std::int8_t>(data[i]), static_cast<std::int8_t>(data[i + 1])});
    }
    const WordText text(run.standardOutput, ranges);
    std::int64_t previousEnd = -1;
    for (const auto& range : text.highlights) {
        fuzzing::check(range.size() == 2 && range[0] < range[1] && range[0] > previousEnd && range[1] < text.length());
        previousEnd = range[1];
    }
    fuzzing::check(!WordScripts::insert(text, run.standardError).empty());
    fuzzing::check(!WordScripts::reread(text, run.standardError, 0).empty());
    return 0;
}
