/*
 * Tests the relaunch after a permission grant at two levels. The watcher tests use a probe and a
 * spawner that the test controls: the watcher samples the grants, asks through its callbacks
 * whether the moment suits, then spawns the helper and quits. The spawner test uses real processes
 * instead, starting this test program again as the parent and reading from files what the parent
 * and the relaunched program saw.
 */
#include "VeskaApp/Watchers/TrustRelaunchWatcher.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VeskaLinux/Process/ProcessRelaunchSpawner.h"
#include "VeskaLinux/TestSupport/MainThreadRunner.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace veska {
namespace {

using testkit::MainThreadRunner;
using Trust = TrustRelaunch::Trust;

// Answers each sample at once with what the test set.
class SetTrustProbe final : public TrustProbe {
public:
    // Calls back before returning, so a check made by the test is complete when the call returns
    // and needs no pumping.
    void sample(std::function<void(Trust)> done) override {
        ++samples;
        done(current);
    }
    Trust current;
    int samples = 0;
};

// Counts attempts, including failing ones, so a helper that cannot start still shows as one spawn.
class CountingSpawner final : public RelaunchSpawner {
public:
    Result<Ok, std::string> spawn() override {
        ++spawns;
        if (failure) {
            return fail(*failure);
        }
        return Ok{};
    }
    int spawns = 0;
    std::optional<std::string> failure;
};

// One check of the grants: what they are then, and whether a take is busy or the bubble shows.
struct Check {
    // The defaults describe a suitable moment, so a check written as just {both} is one in which a
    // relaunch may happen.
    Trust now;
    bool takeIdle = true;
    bool bubbleHidden = true;
};

// The table fills these fields by position, so a field added or moved here shifts every scenario.
// The log is compared as a whole, which also catches lines that should not be there.
struct Scenario {
    const char* name;
    TrustRelaunchWatcher::Run run = TrustRelaunchWatcher::Run::normal;
    TrustRelaunchWatcher::Process process = TrustRelaunchWatcher::Process::first;
    Trust atLaunch;
    std::optional<std::string> spawnFailure;
    std::vector<Check> checks;
    std::vector<std::string> log;
    int spawns = 0;
    int quits = 0;
};

// Each scenario fixes the grants at launch, then makes its checks by hand and compares the log,
// the spawns and the quits. The watcher arms only if a grant is missing at launch, and not in a
// relaunched process or a test run.
TEST(TrustRelaunchWatcherTest, RelaunchesOnceWhenANewGrantFindsTheTakeIdleAndTheBubbleHidden) {
    // The first flag is logged as "ax" and the second as "post", so {false, true} reads "ax=false
    // post=true".
    const Trust none{false, true};
    const Trust both{true, true};
    const std::string launchOff = "trust watcher: ax=false post=true at launch, relaunched=false, armed=true";
    // Logged when the grants differ from the last sample, not at each check: the checks none,
    // both, both produce it once.
    const std::string nowOn = "trust watcher: ax=true post=true";
    const std::string relaunching = "accessibility granted while running: relaunching once";
    // In the scenario with a take, four checks see the same grants. The first logs the change, the
    // first three are held back by the take or the bubble, and only the fourth relaunches. In the
    // last scenario the helper fails at the first check, and the second check makes no new
    // attempt.
    const Scenario scenarios[] = {
        {"both grants at launch: not armed",
         TrustRelaunchWatcher::Run::normal,
         TrustRelaunchWatcher::Process::first,
         both,
         std::nullopt,
         {{both}},
         {"trust watcher: ax=true post=true at launch, relaunched=false, armed=false"},
         0,
         0},
        {"granted while idle",
         TrustRelaunchWatcher::Run::normal,
         TrustRelaunchWatcher::Process::first,
         none,
         std::nullopt,
         {{none}, {both}, {both}},
         {launchOff, nowOn, relaunching},
         1,
         1},
        {"granted during a take, acted on once the take is idle and the bubble hidden",
         TrustRelaunchWatcher::Run::normal,
         TrustRelaunchWatcher::Process::first,
         none,
         std::nullopt,
         {{both, false, false}, {both, false, true}, {both, true, false}, {both, true, true}},
         {launchOff, nowOn, relaunching},
         1,
         1},
        {"granted, then taken back before the take ended",
         TrustRelaunchWatcher::Run::normal,
         TrustRelaunchWatcher::Process::first,
         none,
         std::nullopt,
         {{both, false, true}, {none}},
         {launchOff, nowOn, "trust watcher: ax=false post=true"},
         0,
         0},
        {"only synthesised input arriving",
         TrustRelaunchWatcher::Run::normal,
         TrustRelaunchWatcher::Process::first,
         Trust{true, false},
         std::nullopt,
         {{both}},
         {"trust watcher: ax=true post=false at launch, relaunched=false, armed=true", nowOn, relaunching},
         1,
         1},
        {"the relaunched process never relaunches",
         TrustRelaunchWatcher::Run::normal,
         TrustRelaunchWatcher::Process::relaunched,
         none,
         std::nullopt,
         {{both}},
         {"trust watcher: ax=false post=true at launch, relaunched=true, armed=false"},
         0,
         0},
        {"a test run neither logs nor relaunches",
         TrustRelaunchWatcher::Run::test,
         TrustRelaunchWatcher::Process::first,
         none,
         std::nullopt,
         {{both}},
         {},
         0,
         0},
        {"a helper that cannot start: logged, no quit, no second try",
         TrustRelaunchWatcher::Run::normal,
         TrustRelaunchWatcher::Process::first,
         none,
         std::string("fork: no"),
         {{both}, {both}},
         {launchOff, nowOn, relaunching, "relaunch helper failed", "relaunch helper: fork: no"},
         1,
         0},
    };
    for (const auto& s : scenarios) {
        SCOPED_TRACE(s.name);
        SetTrustProbe probe;
        probe.current = s.atLaunch;
        CountingSpawner spawner;
        spawner.failure = s.spawnFailure;
        std::vector<std::string> log;
        Check situation;
        int quits = 0;
        // The callbacks are, in order, the log, whether the take is idle, whether the bubble is
        // hidden, and quit. With an interval of one hour the poll stays out of the way, so the
        // checks below are the only ones.
        TrustRelaunchWatcher watcher(probe, spawner,
                                     {[&](const std::string& line) { log.push_back(line); },
                                      [&] { return situation.takeIdle; }, [&] { return situation.bubbleHidden; },
                                      [&] { ++quits; }},
                                     s.run, s.process, std::chrono::hours(1));
        // Samples the grants at launch, so the probe has to be set before this call.
        watcher.watchForTrust();
        for (const Check& check : s.checks) {
            // Set before the check, because the watcher reads it through the callbacks while the
            // check runs.
            situation = check;
            probe.current = check.now;
            watcher.relaunchIfTrustArrived();
        }
        EXPECT_EQ(log, s.log);
        EXPECT_EQ(spawner.spawns, s.spawns);
        EXPECT_EQ(quits, s.quits);
        // Stays true after a failed spawn as well, in line with there being no second try.
        EXPECT_EQ(watcher.relaunchScheduled(), s.spawns > 0);
        EXPECT_FALSE(watcher.armed() && s.spawns > 0) << "the poll stops once the relaunch started";
    }
}

// Here the test never asks for a check; the 5 ms timer alone has to notice the grant while the
// test pumps.
TEST(TrustRelaunchWatcherTest, ThePollChecksByItself) {
    SetTrustProbe probe;
    probe.current = {false, true};
    CountingSpawner spawner;
    int quits = 0;
    TrustRelaunchWatcher watcher(
        probe, spawner, {[](const std::string&) {}, [] { return true; }, [] { return true; }, [&] { ++quits; }},
        TrustRelaunchWatcher::Run::normal, TrustRelaunchWatcher::Process::first, std::chrono::milliseconds(5));
    watcher.watchForTrust();
    ASSERT_TRUE(watcher.armed());
    // Several samples while the grant is still missing show that the timer repeats and that
    // sampling alone does not relaunch.
    ASSERT_TRUE(MainThreadRunner::pumpUntil([&] { return probe.samples >= 3; }, std::chrono::seconds(10)));
    EXPECT_EQ(spawner.spawns, 0);
    probe.current = {true, true};
    ASSERT_TRUE(MainThreadRunner::pumpUntil([&] { return quits == 1; }, std::chrono::seconds(10)));
    const int samplesAtRelaunch = probe.samples;
    // Three poll intervals: a poll still running would have sampled again before this.
    ASSERT_TRUE(MainThreadRunner::pumpPastTimer(std::chrono::milliseconds(15)));
    EXPECT_EQ(probe.samples, samplesAtRelaunch) << "no sampling after the relaunch started";
    EXPECT_EQ(spawner.spawns, 1);
}

// The real helper: the test program runs as the parent (holding the single-instance lock), starts the helper, and
// stays until told to exit; the helper must wait for that exit, then run the program with the relaunch argument,
// holding none of the parent's descriptors (so the lock is free).
TEST(ProcessRelaunchSpawnerTest, HelperWaitsForTheParentToExitThenRunsTheProgramWithTheFlag) {
    const auto folder = std::filesystem::temp_directory_path() / ("veska-relaunch-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);

    // The variable goes into a copy of the environment, so the test program's own stays unchanged.
    // The parent receives it here, and the relaunched program needs it to choose its role.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        environment.emplace_back(*entry);
    }
    environment.push_back("VESKA_RELAUNCH_PROBE_DIR=" + folder.string());
    // Pointers are taken only now that the list is complete, since adding a string could move the
    // others and leave earlier pointers dangling.
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string program = "VeskaAppTests";
    std::string role = "--relaunch-probe-parent";
    std::string folderText = folder.string();
    char* argv[] = {program.data(), role.data(), folderText.data(), nullptr};
    pid_t parent = 0;
    // Starts this same executable; its main function sees the role argument and plays the parent
    // instead of running the tests.
    ASSERT_EQ(::posix_spawn(&parent, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);

    const auto waitForFile = [](const std::filesystem::path& path) {
        return MainThreadRunner::pumpUntil([&] { return std::filesystem::exists(path); }, std::chrono::seconds(20));
    };
    // The file is renamed into place, so once it exists its text is complete.
    ASSERT_TRUE(waitForFile(folder / "parent-spawned"));
    std::string spawned;
    std::getline(std::ifstream(folder / "parent-spawned"), spawned);
    // On failure the file holds the reason instead, and the message prints it.
    ASSERT_EQ(spawned.rfind("ok ", 0), 0U) << spawned;

    // While the parent lives, the helper only waits. It is another process blocked on the parent's process handle,
    // with no clock to drive and nothing to watch: a helper that did not wait would run the program at once, and
    // this short wait is the time it is given to show that.
    MainThreadRunner::pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(std::filesystem::exists(folder / "relaunched"));

    // The parent looks only for the file's existence, so empty content is enough.
    std::ofstream(folder / "parent-exit") << "";
    int status = 0;
    // Confirms a normal exit and reaps the parent. Until then it would remain as a zombie, which
    // the relaunched program also counts as gone.
    ASSERT_EQ(::waitpid(parent, &status, 0), parent);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The relaunched program is not a child of this process and cannot be waited for, so its
    // report file is the sign that it ran.
    ASSERT_TRUE(waitForFile(folder / "relaunched"));
    std::ifstream report(folder / "relaunched");
    std::stringstream text;
    text << report.rdbuf();
    // The arguments are listed without the program name, and the flags print as 1 for true: the
    // parent had exited and the lock it held could be taken.
    EXPECT_EQ(text.str(), "args=--after-trust-relaunch\nparentGone=1\nlockFree=1\n");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace veska
