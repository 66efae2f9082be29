#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace veska {

// How this process is tested, if at all: read from the environment once, when the shell is made, and handed to
// what depends on it (the shell's launch steps, the self-test's driver), so no part reads the test variables
// again or decides on its own whether this is a test run.
struct TestMode {
    // What runs: the program for its user; the scripted take ("VESKA_TEST_AUTORUN" = "1"); or the windows
    // rendered into pictures ("VESKA_TEST_UI", any value; it wins over the take).
    enum class Run : std::uint8_t { user, scriptedTake, windowPictures };

    static constexpr std::uint64_t largestTimeScale = 1000;

    Run run = Run::user;
    // How many times faster the take engine's timers run and how much shorter the self-test's time limit is:
    // the whole number from 1 to largestTimeScale of "VESKA_TEST_TIME_SCALE" in a test run, else 1.
    std::uint64_t timeScale = 1;
    // "VESKA_TEST_TIME_SCALE" as given in a test run when it named no such number (but for "1"), so the run
    // can say it was ignored.
    std::optional<std::string> ignoredTimeScale;
    // Where the self-test leaves its pictures ("VESKA_TEST_SNAPSHOT_DIR"); none: it takes none.
    std::optional<std::filesystem::path> snapshotDirectory;
    // A WAV file played in place of the microphone ("VESKA_TEST_WAV"), in any run.
    std::optional<std::filesystem::path> audioFile;
    // "VESKA_TEST_WRITE_LOOP" = "1", in any run: settings and a recording are written without pause.
    bool writeLoop = false;

    bool testing() const { return run != Run::user; }

    static TestMode fromEnvironment(const std::map<std::string, std::string>& environment);
    // The factor a "VESKA_TEST_TIME_SCALE" value names: its whole number from 1 to largestTimeScale, else
    // (absent or anything else) 1.
    static std::uint64_t timeScaleOf(const std::optional<std::string>& raw);
};

}  // namespace veska
