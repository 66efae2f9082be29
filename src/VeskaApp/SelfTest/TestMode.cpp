/*
 * Turns a map of environment variables into one TestMode value. fromEnvironment settles the kind
 * of run first, because the time scale is read only in a test run, while the snapshot folder, the
 * audio file and the write loop are taken in any run. A time scale that cannot be used becomes 1.
 */
#include "VeskaApp/SelfTest/TestMode.h"

#include <charconv>
#include <system_error>

namespace veska {

namespace testmode_detail {

std::optional<std::string> valueOf(const std::map<std::string, std::string>& environment, const char* name) {
    if (const auto found = environment.find(name); found != environment.end()) {
        return found->second;
    }
    return std::nullopt;
}

}  // namespace testmode_detail

TestMode TestMode::fromEnvironment(const std::map<std::string, std::string>& environment) {
    using testmode_detail::valueOf;
    TestMode mode;
    if (valueOf(environment, "VESKA_TEST_UI")) {
        mode.run = Run::windowPictures;
    } else if (valueOf(environment, "VESKA_TEST_AUTORUN") == "1") {
        mode.run = Run::scriptedTake;
    }
    if (mode.testing()) {
        const auto rawScale = valueOf(environment, "VESKA_TEST_TIME_SCALE");
        mode.timeScale = timeScaleOf(rawScale);
        // "0", "2x" and "1001" all come back as 1, so the raw text is kept for the run to report.
        if (mode.timeScale == 1 && rawScale && *rawScale != "1") {
            mode.ignoredTimeScale = rawScale;
        }
    }
    if (const auto folder = valueOf(environment, "VESKA_TEST_SNAPSHOT_DIR")) {
        mode.snapshotDirectory = std::filesystem::path(*folder);
    }
    if (const auto file = valueOf(environment, "VESKA_TEST_WAV")) {
        mode.audioFile = std::filesystem::path(*file);
    }
    mode.writeLoop = valueOf(environment, "VESKA_TEST_WRITE_LOOP") == "1";
    return mode;
}

std::uint64_t TestMode::timeScaleOf(const std::optional<std::string>& raw) {
    if (!raw || raw->empty()) {
        return 1;
    }
    std::uint64_t factor = 0;
    const char* end = raw->data() + raw->size();
    const auto [stop, error] = std::from_chars(raw->data(), end, factor);
    // from_chars stops at the first non-digit, so "12x" yields 12 with stop short of end and is
    // refused; a number beyond 64 bits sets error.
    if (error != std::errc() || stop != end || factor == 0 || factor > largestTimeScale) {
        return 1;
    }
    return factor;
}

}  // namespace veska
