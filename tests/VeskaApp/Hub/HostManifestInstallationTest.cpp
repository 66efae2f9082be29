/*
 * Checks the installation of the native messaging host manifest against real folders in a
 * throwaway home. The fixture builds that home and an environment map pointing at it, and the
 * tests pass the map or explicit folders to the installer, then compare both the reported outcomes
 * and the bytes on disk. Steps within a test build on each other: folders and files left by one
 * call are the starting state of the next, so their order matters.
 */
#include "VeskaApp/Hub/HostManifestInstallation.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "VeskaUiModel/HostManifest/ChromeHostManifest.h"

namespace veska {
namespace host_manifest_test {

namespace fs = std::filesystem;
using Outcome = HostManifestInstallation::Outcome;

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened yields an
// empty string, which then fails the comparison with a manifest.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A temporary home folder, removed afterwards.
class HostManifestInstallationTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "veska-manifest-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs a writable buffer, and pattern holds the
        // real folder name afterwards. On failure the assertion leaves SetUp with home still
        // empty.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home = pattern;
        // HOME is handed over in this map, so the process's own variables stay unchanged.
        environment = {{"HOME", home.string()}};
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(home, ignored);
    }
    // Gives the expected path under HOME's .config only; it does not follow XDG_CONFIG_HOME.
    fs::path manifestIn(const std::string& browser) const {
        return home / ".config" / browser / "NativeMessagingHosts" / std::string(ChromeHostManifest::fileName);
    }

    fs::path home;
    HostManifestInstallation::Environment environment;
};

TEST_F(HostManifestInstallationTest, OnlyBrowsersWhoseFolderExistsGetTheManifest) {
    const std::string host = "/opt/veska/veska-native-host";
    using B = HostManifestInstallation::BrowserOutcome;
    // No browser at all: nothing is written and no folder is made.
    EXPECT_EQ(HostManifestInstallation::install(environment, host),
              (std::vector<B>{{home / ".config/google-chrome", Outcome::noBrowser},
                              {home / ".config/chromium", Outcome::noBrowser}}));
    EXPECT_FALSE(fs::exists(home / ".config"));

    fs::create_directories(home / ".config/chromium");
    EXPECT_EQ(HostManifestInstallation::install(environment, host),
              (std::vector<B>{{home / ".config/google-chrome", Outcome::noBrowser},
                              {home / ".config/chromium", Outcome::written}}));
    EXPECT_EQ(readFile(manifestIn("chromium")), *ChromeHostManifest::json(host));
    EXPECT_FALSE(fs::exists(home / ".config/google-chrome"));

    // XDG_CONFIG_HOME, when absolute, is where the browsers keep their folders.
    const fs::path xdg = home / "xdg";
    // Only google-chrome is made here, while chromium still exists under .config. Expecting
    // noBrowser for chromium shows that the XDG folder replaces .config and is not searched in
    // addition to it.
    fs::create_directories(xdg / "google-chrome");
    environment["XDG_CONFIG_HOME"] = xdg.string();
    EXPECT_EQ(HostManifestInstallation::install(environment, host),
              (std::vector<B>{{xdg / "google-chrome", Outcome::written}, {xdg / "chromium", Outcome::noBrowser}}));
    // A relative value is ignored, and the lookup falls back to .config under HOME.
    environment["XDG_CONFIG_HOME"] = "relative/config";
    EXPECT_EQ(HostManifestInstallation::browserFolders(environment).front(), home / ".config/google-chrome");
    EXPECT_TRUE(HostManifestInstallation::browserFolders({}).empty());
    // A host path that gives no manifest installs nothing.
    EXPECT_TRUE(HostManifestInstallation::install(environment, "veska-native-host").empty());
}

// Equal bytes leave the file alone (its modification time too); a moved program or a hand-edited file is
// rewritten; a hosts folder that cannot be made leaves the browser without a manifest.
TEST_F(HostManifestInstallationTest, EqualBytesAreLeftAloneAndAnythingElseIsReplaced) {
    const fs::path chrome = home / ".config/google-chrome";
    fs::create_directories(chrome);
    const fs::path file = manifestIn("google-chrome");
    const std::string first = *ChromeHostManifest::json("/a/veska-native-host");
    // A fatal assertion, because the time stamp calls below need the file to exist.
    ASSERT_EQ(HostManifestInstallation::installInto(chrome, first), Outcome::written);

    // Backdating by an hour makes any rewrite visible, since a fresh write would carry a time near
    // now.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(file, old);
    EXPECT_EQ(HostManifestInstallation::installInto(chrome, first), Outcome::unchanged);
    EXPECT_EQ(fs::last_write_time(file), old);

    const std::string moved = *ChromeHostManifest::json("/b/veska-native-host");
    EXPECT_EQ(HostManifestInstallation::installInto(chrome, moved), Outcome::written);
    EXPECT_EQ(readFile(file), moved);

    // The extra newline makes the file one byte longer than the manifest. The unnamed stream
    // closes at the end of the statement, so the bytes are on disk before installInto compares
    // them.
    std::ofstream(file) << moved << "\n";
    EXPECT_EQ(HostManifestInstallation::installInto(chrome, moved), Outcome::written);
    EXPECT_EQ(readFile(file), moved);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

    const fs::path blocked = home / ".config/chromium";
    fs::create_directories(blocked);
    // A regular file holding the folder's name blocks its creation even when the tests run as
    // root, which permission bits would not.
    std::ofstream(blocked / "NativeMessagingHosts") << "a file where the folder belongs";
    EXPECT_EQ(HostManifestInstallation::installInto(blocked, moved), Outcome::failed);
}

TEST_F(HostManifestInstallationTest, TheHostSitsBesideTheRunningProgram) {
    // Only the last path component changes, and the folder need not exist on the test machine.
    EXPECT_EQ(HostManifestInstallation::hostPathBeside("/usr/lib/veska/veska"), "/usr/lib/veska/veska-native-host");
}

}  // namespace host_manifest_test
}  // namespace veska
