/*
 * Exercises how a Chromium browser or Electron application is asked to expose its web content to
 * accessibility, first as single decisions of ChromeAXOnce, then as whole runs of
 * ChromeAccessibility. In the runs, prime() makes the first request early, focusForRouting()
 * re-reads the focus and makes what requests remain, and blindPaste() weighs the recorded attempt,
 * the front process and the web tree. Fakes supply focus, front application and time. The chrome
 * object remembers earlier calls, so their order within a test matters.
 */
#include "VeskaInput/ChromeAX/ChromeAccessibility.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

#include "VeskaCore/Runtime/Task.h"
#include "VeskaTesting/FakeAccessibilityLayer.h"
#include "VeskaTesting/FakeFrontmostApplicationProbe.h"
#include "VeskaTesting/FakePasteKeystroke.h"
#include "VeskaTesting/VirtualVeskaClock.h"

namespace veska {
namespace {

using testkit::FakeAccessibilityLayer;
using Attribute = ChromeAXOnce::Attribute;

// Pairs of near misses fix how ids match. Some names accept a suffix after a dot or hyphen, so
// com.google.Chrome.canary passes while com.google.Chromex does not; others, such as
// company.thebrowser.Browser, must match whole. An id followed by a space and a profile path still
// counts as chromium.
TEST(ChromeAXOnceTest, FamilyByApplicationId) {
    const std::pair<const char*, bool> cases[] = {
        {"com.google.Chrome", true},
        {"com.google.Chrome.canary", true},
        {"com.google.Chromex", false},
        {"com.microsoft.edgemac", true},
        {"com.microsoft.edgemac.Dev", true},
        {"com.microsoft.edgemacx", false},
        {"company.thebrowser.Browser", true},
        {"company.thebrowser.Browser.beta", false},
        {"org.chromium.Chromium", true},
        {"org.chromium.Chromium.x", false},
        {"com.brave.Browser", true},
        {"com.vivaldi.Vivaldi", true},
        {"com.operasoftware.Opera", true},
        {"google-chrome", true},
        {"google-chrome-beta", true},
        {"chromium", true},
        {"chromium-browser", true},
        {"chromiumx", false},
        {"brave-browser", true},
        {"microsoft-edge", true},
        {"microsoft-edge-dev", true},
        {"vivaldi", true},
        {"vivaldi-stable", true},
        {"opera", true},
        {"chromium (/tmp/profile)", true},
        {"gedit", false},
        {"", false},
    };
    for (const auto& [id, family] : cases) {
        EXPECT_EQ(ChromeAXOnce::isChromium(std::string_view(id)), family) << id;
    }
    EXPECT_FALSE(ChromeAXOnce::isChromium(std::nullopt));
}

TEST(ChromeAXOnceTest, ElectronMarksAndTheCachedAnswer) {
    const std::set<std::string> files{"/opt/Slack/resources/app.asar",
                                      "/Applications/Code.app/Contents/Frameworks/Electron Framework.framework"};
    // Stands in for the file system: a path exists if it is in the set, so the checks pass only if
    // they build exactly these paths from the executable or the bundle.
    const auto exists = [&](const std::string& path) { return files.contains(path); };
    EXPECT_TRUE(ChromeAXOnce::hasElectronResources("/opt/Slack/slack", exists));
    EXPECT_FALSE(ChromeAXOnce::hasElectronResources("/usr/bin/gedit", exists));
    EXPECT_FALSE(ChromeAXOnce::hasElectronResources(std::nullopt, exists));
    EXPECT_TRUE(ChromeAXOnce::hasElectronFramework("/Applications/Code.app", exists));
    EXPECT_FALSE(ChromeAXOnce::hasElectronFramework(std::nullopt, exists));

    ChromeAXOnce once;
    int probes = 0;
    const auto probe = [&] {
        ++probes;
        return true;
    };
    EXPECT_TRUE(once.isElectron(7, probe));
    // This probe would answer false, so a true result shows that the first answer for 7 was kept
    // and the new probe not consulted.
    EXPECT_TRUE(once.isElectron(7, [] { return false; }));
    EXPECT_EQ(probes, 1);
}

TEST(ChromeAXOnceTest, NextSwitchAndWebTree) {
    // The set holds the switches already tried: manual comes first, then enhanced, then nothing. A
    // true second argument ends the sequence even when none has been tried.
    EXPECT_EQ(ChromeAXOnce::next({}, false), Attribute::manual);
    EXPECT_EQ(ChromeAXOnce::next({Attribute::manual}, false), Attribute::enhanced);
    EXPECT_EQ(ChromeAXOnce::next({Attribute::manual, Attribute::enhanced}, false), std::nullopt);
    EXPECT_EQ(ChromeAXOnce::next({}, true), std::nullopt);
    EXPECT_TRUE(ChromeAXOnce::webTreeAbsent(std::nullopt, false, true));
    EXPECT_TRUE(ChromeAXOnce::webTreeAbsent("AXWindow", false, true));
    EXPECT_TRUE(ChromeAXOnce::webTreeAbsent("AXTextField", true, true));
    // Differs from the next call in its last argument alone, which is what turns a section from
    // absent to present.
    EXPECT_TRUE(ChromeAXOnce::webTreeAbsent("section", false, false));
    EXPECT_FALSE(ChromeAXOnce::webTreeAbsent("section", false, true));
}

constexpr std::int32_t kBrowser = 100;

// The two focus states the scripts are made of. They share a process and differ in role and in the
// third value, which makes the field editable.
FocusSnapshot webContent() { return FocusSnapshot{"section", std::nullopt, false, false, kBrowser}; }
FocusSnapshot webField() { return FocusSnapshot{"AXTextField", std::nullopt, true, false, kBrowser}; }

// A Chromium browser in front whose focus the tests script snapshot by snapshot; tree requests answer what the
// platform answers (Linux: no switch to flip).
class ChromeAccessibilityTest : public ::testing::Test {
protected:
    // The file check answers false for each path, so the browser is recognised by its id,
    // chromium, and not by Electron files.
    ChromeAccessibilityTest()
        : chrome(ChromeAccessibility::Dependencies{accessibility, frontmost, clock, 1,
                                                   [](const std::string&) { return false; }}) {
        frontmost.current = FrontmostApplication{kBrowser, "chromium", "Chromium", "/usr/lib/chromium/chromium"};
        chrome.onAttempt = [this](const ChromeAXOnce::Result& result) { attempts.push_back(result); };
        chrome.onPrime = [this](std::int32_t pid, std::int32_t error) { primes.emplace_back(pid, error); };
    }

    // Runs a body to its end, moving the clock in 50 ms steps while it waits.
    void drive(Awaitable<void> body) {
        bool done = false;
        // The closure has a name because the coroutine reads its captures through it after each
        // resume; a temporary would be gone once the spawning statement ended.
        auto wrapped = [&](Awaitable<void> inner) -> Awaitable<void> {
            co_await std::move(inner);
            done = true;
        };
        Task::spawn(io.get_executor(), wrapped(std::move(body)));
        // The bound turns a run that never finishes into a failed assertion instead of a hang. A
        // hundred steps are 5 s of virtual time, well above the twenty waits of 50 ms that the
        // longest attempt needs.
        for (int step = 0; step < 100 && !done; ++step) {
            // An io_context that ran out of work stays stopped, and poll() would then return
            // without running anything, so it is restarted before each pass.
            io.restart();
            io.poll();
            if (!done) {
                clock.advance(ChromeAXOnce::requeryIntervalNs);
            }
        }
        ASSERT_TRUE(done);
    }
    Awaitable<void> primeBody() { co_await chrome.prime(); }
    Awaitable<void> routingBody() { routing = co_await chrome.focusForRouting(); }
    Awaitable<void> blindBody(FinalRoute route, std::optional<std::int32_t> takeStartPid) {
        // Mixing a stored snapshot with a temporary makes the conditional yield a copy, and the
        // reference keeps that copy alive across the co_await below. Without an earlier routing, a
        // default snapshot is classified.
        const FocusSnapshot& s = routing ? routing->snapshot : FocusSnapshot{};
        const FocusInfo focus =
            FocusInfo::classify(s.role, s.subrole, s.selectedTextSettable, s.secureInputEnabled, s.pid, takeStartPid);
        blind = co_await chrome.blindPaste(route, focus, takeStartPid);
    }
    // Replaces the scripted focus and zeroes the snapshot count, but leaves tree requests, primes
    // and attempts to add up over the whole test.
    void script(std::initializer_list<FocusSnapshot> snapshots) {
        accessibility.scriptedSnapshots.assign(snapshots.begin(), snapshots.end());
        accessibility.snapshotsTaken = 0;
    }

    // Members are built in this order and destroyed in reverse, so the fakes that chrome is given
    // exist before it and outlive it.
    asio::io_context io;
    VirtualVeskaClock clock;
    FakeAccessibilityLayer accessibility;
    FakeFrontmostApplicationProbe frontmost;
    ChromeAccessibility chrome;
    std::vector<ChromeAXOnce::Result> attempts;
    std::vector<std::pair<std::int32_t, std::int32_t>> primes;
    std::optional<ChromeAccessibility::Routing> routing;
    std::optional<ChromeAccessibility::Blind> blind;
};

TEST_F(ChromeAccessibilityTest, FocusAlreadyEditableNeedsNothing) {
    script({webField()});
    drive(primeBody());
    drive(routingBody());
    EXPECT_TRUE(primes.empty());
    EXPECT_TRUE(attempts.empty());
    EXPECT_FALSE(routing->attempt.has_value());
    // The record still equals a fresh one: an editable focus does not use up the process's single
    // attempt.
    EXPECT_EQ(chrome.once(), ChromeAXOnce{});
    EXPECT_TRUE(accessibility.treeRequests.empty());
}

TEST_F(ChromeAccessibilityTest, PrimedAndSettledAtTheFirstReread) {
    script({webContent()});
    drive(primeBody());
    ASSERT_EQ(primes.size(), 1U);
    // The request was refused, yet it counts as a priming, and the refusal is carried into the
    // attempt's result below.
    EXPECT_EQ(primes[0], std::make_pair(kBrowser, AccessibilityError::attributeUnsupported));
    // The first read finds web content and starts the attempt; the second is the first re-read and
    // finds the field, so the second switch's error stays empty.
    script({webContent(), webField()});
    drive(routingBody());
    ASSERT_TRUE(routing->attempt.has_value());
    EXPECT_EQ(*routing->attempt,
              (ChromeAXOnce::Result{kBrowser, AccessibilityError::attributeUnsupported, std::nullopt, true, true}));
    EXPECT_EQ(routing->snapshot, webField());
    EXPECT_EQ(accessibility.treeRequests.size(), 1U);  // the priming only; the second switch is never set
}

// Linux's case: nothing can be flipped, so the focus never settles; both requests and twenty re-reads run and the
// attempt is recorded unsettled, which lets the blind paste go ahead when the web tree is absent.
TEST_F(ChromeAccessibilityTest, NeverSettlingRecordsBothErrorsAndAllowsTheBlindPaste) {
    script({webContent()});
    drive(routingBody());
    ASSERT_TRUE(routing->attempt.has_value());
    EXPECT_EQ(*routing->attempt, (ChromeAXOnce::Result{kBrowser, AccessibilityError::attributeUnsupported,
                                                       AccessibilityError::attributeUnsupported, false, false}));
    // One read before the requests and ten after each of the two: 1 + 2 * 10 = 21.
    EXPECT_EQ(accessibility.snapshotsTaken, 1 + 2 * ChromeAXOnce::requeryAttempts);
    EXPECT_EQ(accessibility.treeRequests,
              (std::vector<std::pair<std::int32_t, std::string>>{{kBrowser, "AXManualAccessibility"},
                                                                 {kBrowser, "AXEnhancedUserInterface"}}));
    accessibility.tree = WebTreeFacts{"AXWindow", false, false};
    drive(blindBody(FinalRoute::bubble, kBrowser));
    EXPECT_EQ(blind->verdict, FocusRouting::BlindPaste::paste);
    EXPECT_EQ(blind->frontPid, kBrowser);
    accessibility.tree = WebTreeFacts{"section", false, true};
    drive(blindBody(FinalRoute::bubble, kBrowser));
    EXPECT_EQ(blind->verdict, FocusRouting::BlindPaste::webTreePresent);
    // The take began in process 555 but 100 is in front. The tree is still the section from above,
    // so the changed front is reported ahead of the tree that is present.
    drive(blindBody(FinalRoute::bubble, 555));
    EXPECT_EQ(blind->verdict, FocusRouting::BlindPaste::frontChanged);

    // A later take in the same process: no priming and no new attempt; the record still speaks.
    drive(primeBody());
    drive(routingBody());
    EXPECT_TRUE(primes.empty());
    EXPECT_EQ(attempts.size(), 1U);
    EXPECT_FALSE(routing->attempt.has_value());
    accessibility.tree = WebTreeFacts{"AXWindow", false, false};
    drive(blindBody(FinalRoute::bubble, kBrowser));
    EXPECT_EQ(blind->verdict, FocusRouting::BlindPaste::paste);
}

TEST_F(ChromeAccessibilityTest, PrimedEarlierThenAttemptedLaterCountsThePriming) {
    script({webContent()});
    drive(primeBody());
    script({webField()});
    drive(routingBody());  // editable at that take's end: no attempt
    EXPECT_TRUE(attempts.empty());
    // Restarts the snapshot count, so the total at the end covers the second prime() and the
    // attempt, 22 reads, while the tree requests span both takes.
    script({webContent()});
    drive(primeBody());
    EXPECT_EQ(primes.size(), 1U);  // never primed twice
    drive(routingBody());
    ASSERT_EQ(attempts.size(), 1U);
    EXPECT_TRUE(attempts[0].primed);
    EXPECT_FALSE(attempts[0].settled);
    EXPECT_TRUE(attempts[0].enhancedError.has_value());
    // The priming's request plus the one for the second switch.
    EXPECT_EQ(accessibility.treeRequests.size(), 2U);
    // The priming's snapshot, the attempt's first one, and ten re-reads after each of the two requests.
    EXPECT_EQ(accessibility.snapshotsTaken, 2 + 2 * ChromeAXOnce::requeryAttempts);
}

TEST_F(ChromeAccessibilityTest, NoFrontApplication) {
    frontmost.current.reset();
    script({webContent()});
    drive(primeBody());
    drive(routingBody());
    EXPECT_FALSE(routing->attempt.has_value());
    EXPECT_EQ(routing->snapshot, webContent());
    // With no front process there is nothing to match the take's starting pid, so the paste is
    // refused as a changed front.
    drive(blindBody(FinalRoute::bubble, kBrowser));
    EXPECT_EQ(blind->frontPid, std::nullopt);
    EXPECT_EQ(blind->verdict, FocusRouting::BlindPaste::frontChanged);
}

TEST_F(ChromeAccessibilityTest, ElectronApplicationsAreOfTheFamily) {
    ChromeAccessibility electron(
        ChromeAccessibility::Dependencies{accessibility, frontmost, clock, 1, [](const std::string& path) {
                                              return path == "/opt/Chat/resources/app.asar";
                                          }});
    // The id chat is not in the family, so the answer rests on app.asar, looked up in the
    // resources folder beside the executable. The second application has its own pid, so an answer
    // kept for 300 cannot decide for it.
    frontmost.current = FrontmostApplication{300, "chat", "Chat", "/opt/Chat/chat"};
    EXPECT_TRUE(electron.frontIsChromiumFamily());
    frontmost.current = FrontmostApplication{301, "gedit", "Gedit", "/usr/bin/gedit"};
    EXPECT_FALSE(electron.frontIsChromiumFamily());
}

}  // namespace
}  // namespace veska
