/*
 * Checks when the app restarts itself after gaining a permission, and the shell script that
 * carries out the restart. The decisions are tested on plain values, first the comparison of trust
 * at launch with trust now, then the full situation around it. The last test really runs the
 * script, with a finished process to wait for and a harmless command in place of the opener.
 */
#include "VeskaUiModel/TrustRelaunch/TrustRelaunch.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "TestSupport/Shell.h"

namespace veska {
namespace trust_relaunch_test {

using Trust = TrustRelaunch::Trust;

constexpr Trust none{false, false};
constexpr Trust accessibilityOnly{true, false};
constexpr Trust postOnly{false, true};
constexpr Trust both{true, true};

TEST(TrustRelaunchTest, ArmsAndGranted) {
    // Arming needs a permission that is still missing; a true second argument prevents it even
    // when both are missing.
    EXPECT_TRUE(TrustRelaunch::arms(none, false));
    EXPECT_TRUE(TrustRelaunch::arms(accessibilityOnly, false));
    EXPECT_FALSE(TrustRelaunch::arms(both, false));
    EXPECT_FALSE(TrustRelaunch::arms(none, true));

    struct Row {
        Trust atLaunch;
        Trust now;
        bool granted;
    };
    // A gain in either permission counts, even if the other was lost meanwhile, as in the step
    // from accessibility only to post only. A loss alone or no change does not.
    const Row rows[] = {
        {none, none, false},
        {none, postOnly, true},
        {none, accessibilityOnly, true},
        {both, none, false},
        {accessibilityOnly, postOnly, true},
        {accessibilityOnly, accessibilityOnly, false},
        {both, both, false},
        {postOnly, none, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(TrustRelaunch::granted(row.atLaunch, row.now), row.granted)
            << row.atLaunch.accessibility << row.atLaunch.postEvent << " -> " << row.now.accessibility
            << row.now.postEvent;
    }
}

TEST(TrustRelaunchTest, RelaunchesOnlyWhenQuietAndNewlyTrusted) {
    // The one situation that allows a relaunch; the checks below each spoil a single field of it.
    const TrustRelaunch::Situation ready{none, accessibilityOnly, false, false, true, true};
    EXPECT_TRUE(TrustRelaunch::shouldRelaunch(ready));

    // Works on a fresh copy each time, so changes don't add up and a false result can be traced to
    // one field.
    auto changed = [&](auto mutate) {
        TrustRelaunch::Situation situation = ready;
        mutate(situation);
        return TrustRelaunch::shouldRelaunch(situation);
    };
    EXPECT_FALSE(changed([](auto& s) { s.isRelaunchedProcess = true; }));
    EXPECT_FALSE(changed([](auto& s) { s.alreadyScheduled = true; }));
    EXPECT_FALSE(changed([](auto& s) { s.takeIdle = false; })) << "a take records or waits";
    EXPECT_FALSE(changed([](auto& s) { s.bubbleHidden = false; }));
    EXPECT_FALSE(changed([](auto& s) { s.now = none; }));
}

TEST(TrustRelaunchTest, HelperScriptText) {
    // kill -0 sends no signal and just tests whether the process exists. With sh -c, the first
    // argument after the script becomes $0, which is how the bundle path arrives.
    EXPECT_EQ(TrustRelaunch::helperScript(42),
              "while kill -0 42 2>/dev/null; do sleep 0.2; done; exec /usr/bin/open \"$0\" --args "
              "--after-trust-relaunch");
    EXPECT_EQ(TrustRelaunch::helperScript(-7).substr(0, 16), "while kill -0 -7");
}

TEST(TrustRelaunchTest, HelperWaitsForTheProcessAndPassesItsBundlePathAsOneArgument) {
    // A child that is already gone, so the wait ends at once. The opener is swapped for printf here (this
    // machine's /usr/bin/open would really open something): what reaches it must be the bundle path, shell
    // syntax and all, as one literal argument, followed by the two flags.
    const pid_t child = ::fork();
    // _exit leaves without running the exit handlers or flushing the output buffers copied from
    // the test process.
    if (child == 0) {
        ::_exit(0);
    }
    // Reaping the child right after this matters: an unreaped process still answers kill -0, and
    // the script would loop on.
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);

    std::string script = TrustRelaunch::helperScript(child);
    const std::size_t opener = script.find("/usr/bin/open");
    ASSERT_NE(opener, std::string::npos);
    // 13 is the length of "/usr/bin/open". printf repeats its format for each argument, so the
    // brackets show where every argument begins and ends.
    script.replace(opener, 13, "printf '[%s]'");

    test::ScratchFolder scratch;
    const std::filesystem::path marker = scratch.path() / "ran";
    // If a shell evaluated any part of this path, touch would create the marker file.
    const std::string bundle = "/Apps/V b.app\"; touch " + marker.string() + "; echo \"$(touch " + marker.string() +
                               ")";
    const test::CommandOutput run =
        test::runCommand("/bin/sh -c " + test::shellQuoted(script) + " " + test::shellQuoted(bundle));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, "[" + bundle + "][--args][--after-trust-relaunch]");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace trust_relaunch_test
}  // namespace veska
