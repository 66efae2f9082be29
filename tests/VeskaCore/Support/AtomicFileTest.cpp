#include "VeskaCore/Support/AtomicFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace veska {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public testing::Test {
protected:
    void SetUp() override {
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
        return info.st_mode & 07777;
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder_;
    mode_t previousUmask_ = 0;
};

TEST_F(AtomicFileTest, WritesWithExactlyTheGivenMode) {
    for (const mode_t mode : {mode_t{0600}, mode_t{0644}, mode_t{0664}}) {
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
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    const std::string contents("\x01\x00\xFE\xFF", 4);
    ASSERT_TRUE(AtomicFile::write(path, contents, 0600).ok());
    EXPECT_EQ(read(path), contents);
    EXPECT_EQ(modeOf(path), 0600u);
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
        EXPECT_NE(written.error().message.find(folder_.string()), std::string::npos) << written.error().message;
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"busy", "plain"}));
    EXPECT_EQ(read(folder_ / "plain"), "a file, not a folder");
    EXPECT_EQ(read(folder_ / "busy" / "inside"), "keeps the folder non-empty");
}

}  // namespace
}  // namespace veska
