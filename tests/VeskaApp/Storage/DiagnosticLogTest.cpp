#include "VeskaApp/Storage/DiagnosticLog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace veska {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class DiagnosticLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        directory = fs::temp_directory_path() /
                    ("veska-log-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(directory);
    }
    void TearDown() override { fs::remove_all(directory); }

    fs::path current() const { return directory / "veska.log"; }
    fs::path previous() const { return directory / "veska.1.log"; }

    fs::path directory;
};

TEST_F(DiagnosticLogTest, LineIsStampedInUtcToWholeSecondsAndKeepsTheMessageAsIs) {
    const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1797417250)) +
                    std::chrono::milliseconds(999);
    EXPECT_EQ(DiagnosticLog::line("shortcut on (\xE2\x8C\x83\xE2\x8C\xA5Space, registered)", at),
              "[veska 2026-12-16T10:34:10Z] shortcut on (\xE2\x8C\x83\xE2\x8C\xA5Space, registered)\n");
    EXPECT_EQ(DiagnosticLog::line("two\nlines", at), "[veska 2026-12-16T10:34:10Z] two\nlines\n");
}

// The sink keeps every message on one line: a service's error text with a line break would otherwise look like
// a second, unstamped line.
TEST_F(DiagnosticLogTest, TheSinkKeepsEachMessageOnOneLine) {
    DiagnosticLog log(directory);
    DiagnosticLog::record("take: failed (code=none, retry refused): first\nsecond\r\nthird", &log);
    const std::string contents = log.contents();
    EXPECT_NE(contents.find("] take: failed (code=none, retry refused): first second  third\n"), std::string::npos)
        << contents;
}

TEST_F(DiagnosticLogTest, FirstLineMakesTheFolderAndTheFile) {
    {
        DiagnosticLog log(directory);
        log.append("[veska x] first\n");
        EXPECT_EQ(log.contents(), DiagnosticLog::header() + "[veska x] first\n");
    }
    EXPECT_EQ(slurp(current()), "[veska x] first\n");
    EXPECT_FALSE(fs::exists(previous()));
}

// The rotation rule at its edges: the file is rotated only when the new line would take it past the limit,
// a fresh launch counts what the file already holds, and one oversized line fits an empty file.
TEST_F(DiagnosticLogTest, RotatesBeforeALineWouldPassTheLimit) {
    struct Case {
        const char* name;
        std::size_t existing;
        std::size_t line;
        bool rotates;
    };
    const Case cases[] = {
        {"reaches the limit exactly", 999'980, 20, false},
        {"passes it by one byte", 999'981, 20, true},
        {"a launch finds a nearly full file", 999'990, 20, true},
        {"an oversized line into an empty file", 0, 1'500'000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(directory);
        fs::create_directories(directory);
        std::ofstream(previous()) << "old previous\n";
        if (c.existing > 0) {
            std::ofstream(current()) << std::string(c.existing - 1, 'a') << '\n';
        }
        const std::string line = std::string(c.line - 1, 'b') + '\n';
        {
            DiagnosticLog log(directory);
            log.append(line);
            (void)log.contents();
        }
        if (c.rotates) {
            EXPECT_EQ(fs::file_size(previous()), c.existing);
            EXPECT_EQ(slurp(current()), line);
        } else {
            EXPECT_EQ(slurp(previous()), "old previous\n");
            EXPECT_EQ(fs::file_size(current()), c.existing + c.line);
        }
    }
}

TEST_F(DiagnosticLogTest, AFileAtTheLimitRotatesAtTheNextLine) {
    DiagnosticLog log(directory);
    log.append(std::string(1'500'000 - 1, 'b') + '\n');
    log.append("next\n");
    (void)log.contents();
    EXPECT_EQ(fs::file_size(previous()), 1'500'000U);
    EXPECT_EQ(slurp(current()), "next\n");
}

TEST_F(DiagnosticLogTest, ContentsJoinsPreviousThenCurrentUnderTheHeader) {
    DiagnosticLog log(directory);
    EXPECT_EQ(log.contents(), DiagnosticLog::header() + "(empty)\n");
    fs::create_directories(directory);
    std::ofstream(previous()) << "one\n";
    EXPECT_EQ(log.contents(), DiagnosticLog::header() + "one\n");
    log.append("two\n");
    EXPECT_EQ(log.contents(), DiagnosticLog::header() + "one\ntwo\n");
    EXPECT_EQ(DiagnosticLog::header().rfind("Veska ", 0), 0U);
    EXPECT_NE(DiagnosticLog::header().find("), Linux "), std::string::npos);
}

TEST_F(DiagnosticLogTest, AnUnusableFolderDropsLinesWithoutFailing) {
    fs::create_directories(directory.parent_path());
    std::ofstream(directory) << "a file where the folder should be";
    {
        DiagnosticLog log(directory);
        log.append("lost\n");
        EXPECT_EQ(log.contents(), DiagnosticLog::header() + "(empty)\n");
    }
    fs::remove(directory);
}

// A FIFO under the log's name has no reader: a blocking open would hold the writer thread, and the quit that
// joins it, for ever. Lines go to standard error only; contents() and the destructor return.
TEST_F(DiagnosticLogTest, AFifoInPlaceOfTheLogIsNeverWaitedOn) {
    fs::create_directories(directory);
    ASSERT_EQ(::mkfifo(current().c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(previous().c_str(), 0600), 0);
    {
        DiagnosticLog log(directory);
        log.append("[veska x] first\n");
        log.append("[veska x] second\n");
        EXPECT_EQ(log.contents(), DiagnosticLog::header() + "(empty)\n");
    }
    struct stat info {};
    ASSERT_EQ(::lstat(current().c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// The log names programs and profile paths: its folder is 0700 and its files 0600 under the usual umask,
// and a folder and file an earlier version left open to others are closed.
TEST_F(DiagnosticLogTest, FolderAndFilesArePrivateWhateverTheUmask) {
    const mode_t previousMask = ::umask(022);
    {
        DiagnosticLog log(directory / "Veska");
        log.append("[veska x] fresh\n");
        (void)log.contents();
    }
    EXPECT_EQ(fs::status(directory).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(directory / "Veska").permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(directory / "Veska" / "veska.log").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);

    const fs::path old = directory / "old";
    fs::create_directories(old);
    ASSERT_EQ(::chmod(old.c_str(), 0755), 0);
    std::ofstream(old / "veska.log") << "[veska x] before\n";
    ASSERT_EQ(::chmod((old / "veska.log").c_str(), 0644), 0);
    {
        DiagnosticLog log(old);
        log.append("[veska x] after\n");
        EXPECT_EQ(log.contents(), DiagnosticLog::header() + "[veska x] before\n[veska x] after\n");
    }
    ::umask(previousMask);
    EXPECT_EQ(fs::status(old).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(old / "veska.log").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace veska
