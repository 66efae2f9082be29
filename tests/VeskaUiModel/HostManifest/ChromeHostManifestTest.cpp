/*
 * Checks the JSON manifest that lets a Chrome extension start its native messaging host. The first
 * test fixes the exact bytes for one path, so neither key order nor spacing can drift. The second
 * varies the path alone and looks for its escaped form, or for an empty optional when the path is
 * refused.
 */
#include "VeskaUiModel/HostManifest/ChromeHostManifest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace veska {
namespace {

TEST(ChromeHostManifestTest, BytesAreCompactSortedAndLeaveSlashesAlone) {
    EXPECT_EQ(
        ChromeHostManifest::json("/opt/veska/bin/veska-native-host"),
        std::optional<std::string>(R"({"allowed_origins":["chrome-extension://hcobkdnfpjamgleihbkofcndjpmagelo/"],)"
                                   R"("description":"Veska for Mac","name":"ad.korvel.veska",)"
                                   R"("path":"/opt/veska/bin/veska-native-host","type":"stdio"})"));
    EXPECT_EQ(ChromeHostManifest::allowedOrigin,
              "chrome-extension://" + std::string(ChromeHostManifest::extensionId) + "/");
    // The scheme prefix has 19 characters, the extension id 32 and the closing slash 1, which
    // makes 52.
    EXPECT_EQ(ChromeHostManifest::allowedOrigin.size(), 52U);
}

// The path is written as given, escaped only where JSON requires it; a path the browser could not resolve
// from any folder gives no manifest.
TEST(ChromeHostManifestTest, PathIsEscapedAsJsonRequiresOrRefused) {
    struct Case {
        const char* name;
        std::string path;
        std::optional<std::string> written;
    };
    const Case cases[] = {
        {"quote and backslash", "/home/a \"b\"\\c/host", R"("path":"/home/a \"b\"\\c/host")"},
        {"control character", std::string("/tmp/a\tb"), R"("path":"/tmp/a\tb")"},
        {"non-ASCII kept", "/home/zo\xC3\xAB/host", "\"path\":\"/home/zo\xC3\xAB/host\""},
        {"relative", "bin/veska-native-host", std::nullopt},
        {"empty", "", std::nullopt},
        {"not UTF-8", "/tmp/\xFF/host", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> manifest = ChromeHostManifest::json(c.path);
        // A mismatch ends the test here, because the block below dereferences c.written as soon as
        // a manifest exists.
        ASSERT_EQ(manifest.has_value(), c.written.has_value());
        if (manifest) {
            EXPECT_NE(manifest->find(*c.written), std::string::npos) << *manifest;
            EXPECT_EQ(manifest->back(), '}');
        }
    }
}

}  // namespace
}  // namespace veska
