/*
 * Exercises writing, reading and clean-up of files in a real folder made afresh for each test. The
 * fixture fixes the umask and lists the folder, hidden names included, so a test can check exact
 * modes and notice a temporary left behind. Failed writes come back as error values, and
 * unreadable paths as an empty optional. The clean-up test sets file times back by hand, because
 * age against a cut and the shape of the name together decide what is removed.
 */
#include "VeskaCore/Support/AtomicFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace veska {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder and a known umask. The umask belongs to the whole process, so the
// earlier one is kept and put back for tests that run later.
class AtomicFileTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the path has to sit in a writable
        // string and is copied to folder_ only afterwards.
        std::string pattern = (fs::temp_directory_path() / "veska-atomic-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        previousUmask_ = ::umask(022);
    }
    void TearDown() override {
        ::umask(previousUmask_);
        fs::remove_all(folder_);
    }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static mode_t modeOf(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0);
        // Drops the file type bits but keeps setuid, setgid and sticky, so an unexpected special
        // bit also fails the comparison.
        return info.st_mode & 07777;
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no set order; sorting lets tests compare the whole list.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder_;
    mode_t previousUmask_ = 0;
};

TEST_F(AtomicFileTest, WritesWithExactlyTheGivenMode) {
    for (const mode_t mode : {mode_t{0600}, mode_t{0644}, mode_t{0664}}) {
        // The path is the same in each round, so the second and third writes must also change the
        // mode of a file that already exists.
        const fs::path path = folder_ / "meta.json";
        const Result<Ok, FileError> written = AtomicFile::write(path, "{\"id\":1}", mode);
        ASSERT_TRUE(written.ok()) << written.error().message;
        EXPECT_EQ(read(path), "{\"id\":1}");
        EXPECT_EQ(modeOf(path), mode);  // 0664 passes although the umask is 022
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"meta.json"});
}

TEST_F(AtomicFileTest, ReplacesAnExistingFileWhole) {
    const fs::path path = folder_ / "samples.s16le";
    std::ofstream(path) << std::string(100000, 'x');
    // The old file has mode 0744. Finding 0600 afterwards shows that the mode comes from the
    // argument and not from the file being replaced.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    // The length is given because the second byte is zero; without it the string would end after
    // one byte.
    const std::string contents("\x01\x00\xFE\xFF", 4);
    ASSERT_TRUE(AtomicFile::write(path, contents, 0600).ok());
    EXPECT_EQ(read(path), contents);
    EXPECT_EQ(modeOf(path), 0600u);
    // Empty contents leave an empty file in place; they do not remove it.
    ASSERT_TRUE(AtomicFile::write(path, "", 0600).ok());
    EXPECT_EQ(read(path), "");
    EXPECT_EQ(entries(), std::vector<std::string>{"samples.s16le"});
}

TEST_F(AtomicFileTest, FailuresAreValuesAndLeaveNothingBehind) {
    std::ofstream(folder_ / "plain") << "a file, not a folder";
    fs::create_directory(folder_ / "busy");
    std::ofstream(folder_ / "busy" / "inside") << "keeps the folder non-empty";
    struct Case {
        const char* name;
        fs::path path;
        int errorNumber;
    };
    const std::vector<Case> cases = {
        {"parent is a file", folder_ / "plain" / "meta.json", ENOTDIR},
        {"parent is missing", folder_ / "missing" / "meta.json", ENOENT},
        {"target is a folder", folder_ / "busy", EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<Ok, FileError> written = AtomicFile::write(c.path, "data", 0600);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().errorNumber, c.errorNumber) << written.error().message;
        // The message must name the path concerned, as the error number alone does not say which
        // file failed.
        EXPECT_NE(written.error().message.find(folder_.string()), std::string::npos) << written.error().message;
    }
    // A temporary left beside the folder named busy would show up as a third entry.
    EXPECT_EQ(entries(), (std::vector<std::string>{"busy", "plain"}));
    EXPECT_EQ(read(folder_ / "plain"), "a file, not a folder");
    EXPECT_EQ(read(folder_ / "busy" / "inside"), "keeps the folder non-empty");
}

// Sets a file's last change back by `age`, as a file written before this test began would have it.
void ageBy(const fs::path& path, std::chrono::seconds age) {
    // Call this after the last write to the path, since writing sets the modification time to now
    // again.
    const auto when = std::chrono::system_clock::now() - age;
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    // Splits microseconds into whole seconds and the rest: 1700000000250000 becomes 1700000000 and
    // 250000. The first entry is the access time, the second the modification time.
    const struct timeval times[2] = {{micros / 1000000, micros % 1000000}, {micros / 1000000, micros % 1000000}};
    // lutimes changes a symbolic link itself, where utimes would change the file it points to.
    ASSERT_EQ(::lutimes(path.c_str(), times), 0) << path;
}

TEST_F(AtomicFileTest, ReadRefusesWhatIsNotARegularFileWithoutWaiting) {
    std::ofstream(folder_ / "plain") << "text";
    ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);
    fs::create_directory(folder_ / "folder");
    fs::create_symlink(folder_ / "plain", folder_ / "link");
    struct Case {
        const char* name;
        std::optional<std::string> expected;
    };
    // A FIFO with no writer would hold a blocking open for ever: reaching the end of this table is the test.
    const std::vector<Case> cases = {
        {"plain", std::string("text")}, {"link", std::string("text")}, {"fifo", std::nullopt},
        {"folder", std::nullopt},       {"missing", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AtomicFile::read(folder_ / c.name), c.expected) << c.name;
    }
    // Opening this device does not block and reading it gives no bytes, so the missing value must
    // come from the check on the kind of file.
    EXPECT_EQ(AtomicFile::read("/dev/null"), std::nullopt);
}

TEST_F(AtomicFileTest, TemporaryNamesAreTheHiddenOnesWriteMakes) {
    struct Case {
        const char* name;
        bool temporary;
    };
    // The shape is a dot, a non-empty name, ".tmp-" and a non-empty suffix. "..tmp-abc" fails
    // because nothing stands between the leading dot and ".tmp-".
    const std::vector<Case> cases = {
        {".defaults.json.tmp-Ab12Cd", true},
        {".a.tmp-x", true},
        {"defaults.json.tmp-Ab12Cd", false},
        {".defaults.json.tmp-", false},
        {"..tmp-abc", false},
        {".tmp-abc", false},
        {".defaults.json", false},
        {"3f2a.s16le", false},
        {".", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AtomicFile::isTemporaryName(c.name), c.temporary) << c.name;
    }
    // write() itself names its temporaries so: a failing rename leaves none, and a held one matches.
    std::string pattern = (folder_ / ".meta.json.tmp-XXXXXX").string();
    // mkstemp fills in the suffix and creates the file, which stays until TearDown removes the
    // folder.
    const int fd = ::mkstemp(pattern.data());
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_TRUE(AtomicFile::isTemporaryName(fs::path(pattern).filename().string()));
}

// What a killed writer leaves goes; what a writer of this run is still making, and everything else, stays.
TEST_F(AtomicFileTest, LeftoversOlderThanTheCutGoAndNothingElse) {
    const std::vector<std::string> old = {".defaults.json.tmp-aaaaaa", ".3f2a.s16le.tmp-bbbbbb"};
    const std::vector<std::string> kept = {".defaults.json.tmp-cccccc", "defaults.json", ".defaults.lock",
                                           "3f2a.s16le"};
    for (const std::string& name : old) {
        std::ofstream(folder_ / name) << "dictated text";
        ageBy(folder_ / name, std::chrono::seconds(60));
    }
    for (const std::string& name : kept) {
        std::ofstream(folder_ / name) << "x";
    }
    // Old enough to go, but kept because its name is not that of a temporary.
    ageBy(folder_ / "defaults.json", std::chrono::seconds(60));
    // A folder of the temporaries' shape is never removed; a FIFO of that shape is (it is not followed or opened).
    fs::create_directory(folder_ / ".x.tmp-folder");
    ageBy(folder_ / ".x.tmp-folder", std::chrono::seconds(60));
    ASSERT_EQ(::mkfifo((folder_ / ".y.tmp-fifo").c_str(), 0600), 0);
    ageBy(folder_ / ".y.tmp-fifo", std::chrono::seconds(60));
    // A link of that shape goes as itself; its target stays.
    fs::create_symlink(folder_ / "defaults.json", folder_ / ".z.tmp-link");
    ageBy(folder_ / ".z.tmp-link", std::chrono::seconds(60));

    // The cut lies between the two ages: files set back 60 seconds are older than it, files just
    // written are newer.
    const auto cut = std::chrono::system_clock::now() - std::chrono::seconds(30);
    // Four are removed: the two old temporaries, the FIFO and the link.
    EXPECT_EQ(AtomicFile::removeLeftovers(folder_, cut), 4u);
    std::vector<std::string> expected = kept;
    expected.push_back(".x.tmp-folder");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(), expected);
    // A folder that does not exist counts as nothing removed, not as an error.
    EXPECT_EQ(AtomicFile::removeLeftovers(folder_ / "missing", cut), 0u);
    EXPECT_LE(AtomicFile::processStart(), std::chrono::system_clock::now());
}

}  // namespace
}  // namespace veska
