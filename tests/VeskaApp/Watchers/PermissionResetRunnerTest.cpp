/*
 * Runs PermissionResetRunner against a shell script that stands in for the reset tool. The script
 * writes down its arguments, so each test can compare three things: the calls the tool received,
 * the lines the runner logged and the outcome it reported. run() works in the background and
 * reports while the test pumps the main executor, whereas runTool() returns the status of a single
 * call directly.
 */
#include "VeskaApp/Watchers/PermissionResetRunner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "VeskaLinux/TestSupport/MainThreadRunner.h"

namespace veska {
namespace {

using testkit::MainThreadRunner;
using Outcome = PermissionReset::Outcome;

// Given to the runner as its own identifier; the calls it may make end with exactly this text.
constexpr char kOwnId[] = "ad.korvel.veska.test";

// A stand-in for the reset tool: records each argument list, then exits with the status the test gave the
// service named second (0 for any other), or hangs.
class FakeResetTool {
public:
    // The process id and the test's name keep parallel runs and successive cases apart, and
    // clearing the folder first removes calls left by an earlier run with the same id.
    explicit FakeResetTool(const std::string& name, const std::string& behaviour) {
        folder_ = std::filesystem::temp_directory_path() / ("veska-reset-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        path_ = folder_ / "tccutil";
        // The call is recorded before the behaviour runs, so a call that fails or hangs is still
        // listed. "$*" joins the arguments with spaces, giving lines such as "reset All" and the
        // identifier. The stream is a temporary that closes at the end of the statement, as Linux
        // will not execute a file still open for writing.
        std::ofstream(path_) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << calls_().string() << "'\n"
                             << behaviour << "\nexit 0\n";
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
    }
    ~FakeResetTool() { std::filesystem::remove_all(folder_); }

    std::string path() const { return path_.string(); }
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        // Before the first call there is no file, the stream fails to open and the list comes back
        // empty.
        std::ifstream in(calls_());
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

private:
    std::filesystem::path calls_() const { return folder_ / "calls"; }
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

// The expected log line for one run, for example "permission reset: tccutil All exit=0".
std::string line(const std::string& service, int status) {
    return "permission reset: tccutil " + service + " exit=" + std::to_string(status);
}

// Everything is reset in one call if possible; only when that fails are the four services reset
// one by one, and a failing service does not stop those after it. A negative status means that the
// tool gave none: -1 when it could not be started, -3 when its deadline passed. A foreign or
// absent identifier is refused without a log line or a call.
TEST(PermissionResetRunnerTest, RunsTheToolAsTheRulesSayAndReportsEveryRunThenTheOutcome) {
    struct Case {
        const char* name;
        std::string behaviour;  // shell lines run after the call is recorded
        std::optional<std::string> ownId;
        bool toolExists;
        Outcome outcome;
        std::vector<std::string> log;
        std::vector<std::string> calls;
    };
    const std::string id = kOwnId;
    // The full order of calls when the first one fails: the reset of everything, then each
    // service. In the script "$1" is "reset" and "$2" the service, so a behaviour can single out
    // one of them.
    const std::vector<std::string> allFallbacks = {"reset All " + id, "reset Microphone " + id,
                                                   "reset Accessibility " + id, "reset ListenEvent " + id,
                                                   "reset PostEvent " + id};
    const Case cases[] = {
        {"one reset of everything", "", id, true, Outcome::done, {line("All", 0)}, {"reset All " + id}},
        {"everything fails, each service succeeds",
         "[ \"$2\" = All ] && exit 1",
         id,
         true,
         Outcome::done,
         {line("All", 1), line("Microphone", 0), line("Accessibility", 0), line("ListenEvent", 0),
          line("PostEvent", 0)},
         allFallbacks},
        {"one service fails",
         "[ \"$2\" = All ] && exit 1\n[ \"$2\" = Accessibility ] && exit 3",
         id,
         true,
         Outcome::partial,
         {line("All", 1), line("Microphone", 0), line("Accessibility", 3), line("ListenEvent", 0),
          line("PostEvent", 0)},
         allFallbacks},
        {"no identifier of its own", "", std::nullopt, true, Outcome::refused, {}, {}},
        {"an identifier that is not the program's", "", std::string("com.other.app"), true, Outcome::refused, {}, {}},
        {"the tool is missing",
         "",
         id,
         false,
         Outcome::partial,
         {line("All", -1), line("Microphone", -1), line("Accessibility", -1), line("ListenEvent", -1),
          line("PostEvent", -1)},
         {}},
        {"the tool hangs: every run ends at its deadline",
         "sleep 30",
         id,
         true,
         Outcome::partial,
         {line("All", -3), line("Microphone", -3), line("Accessibility", -3), line("ListenEvent", -3),
          line("PostEvent", -3)},
         allFallbacks},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeResetTool tool(std::to_string(index++), c.behaviour);
        MainThreadRunner runner;
        PermissionResetRunner::Tool settings;
        settings.path = c.toolExists ? tool.path() : tool.path() + "-missing";
        settings.ownIdentifier = c.ownId;
        // Short, because the hanging case waits it out five times: 5 x 300 ms = 1.5 s, well inside
        // the 20 s allowed below.
        settings.deadline = std::chrono::milliseconds(300);
        PermissionResetRunner reset(runner.executor(), settings);
        // Depends on the tool alone: the cases with a refused identifier still count as available.
        EXPECT_EQ(reset.available(), c.toolExists);

        std::vector<std::string> log;
        std::optional<Outcome> outcome;
        std::size_t linesBeforeOutcome = 0;
        // run() returns true even for a reset that will be refused; the refusal arrives as the
        // outcome.
        ASSERT_TRUE(reset.run([&](const std::string& text) { log.push_back(text); },
                              [&](Outcome result) {
                                  outcome = result;
                                  // Remembers how many lines had arrived by now, so that a line
                                  // logged after the outcome would show as a difference below.
                                  linesBeforeOutcome = log.size();
                              }));
        EXPECT_FALSE(reset.run([](const std::string&) {}, [](Outcome) {})) << "one reset at a time";
        ASSERT_TRUE(MainThreadRunner::pumpUntil([&] { return outcome.has_value(); }, std::chrono::seconds(20)));
        EXPECT_EQ(*outcome, c.outcome);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(linesBeforeOutcome, c.log.size()) << "every line arrives before the outcome";
        EXPECT_EQ(tool.calls(), c.calls);
        EXPECT_FALSE(reset.running());
    }
}

// Calls runTool() directly, without the rules run() follows. The lists lack the identifier, name
// another one, extend the right one or add an argument; each is refused by status and none reaches
// the script.
TEST(PermissionResetRunnerTest, RefusesArgumentListsThatAreNotAResetOfItsOwnIdentifier) {
    FakeResetTool tool("refusals", "");
    MainThreadRunner runner;
    PermissionResetRunner reset(runner.executor(), {tool.path(), std::string(kOwnId), std::chrono::seconds(5)});
    const std::vector<PermissionReset::Arguments> refused = {
        {"reset", "All"},
        {"reset", "All", "ad.korvel.veska.other"},
        {"reset", "All", std::string(kOwnId) + ";rm"},
        {"reset", "All", kOwnId, "extra"},
    };
    for (const auto& arguments : refused) {
        EXPECT_EQ(reset.runTool(arguments), PermissionResetRunner::refused);
    }
    EXPECT_TRUE(tool.calls().empty());
    // The same runner accepts the exact list, so the refusals above came from the arguments and
    // not from a tool that could not run.
    EXPECT_EQ(reset.runTool({"reset", "All", kOwnId}), 0);
}

// With a deadline of one hour, only the destructor can end the sleeping tool in reasonable time.
TEST(PermissionResetRunnerTest, DestroyingTheRunnerEndsAHangingTool) {
    FakeResetTool tool("destroy", "sleep 30");
    MainThreadRunner runner;
    bool reported = false;
    {
        PermissionResetRunner reset(runner.executor(), {tool.path(), std::string(kOwnId), std::chrono::hours(1)});
        ASSERT_TRUE(reset.run([](const std::string&) {}, [&](Outcome) { reported = true; }));
        // The recorded call proves that the script is running, so the destructor meets a live
        // process and not one yet to start.
        ASSERT_TRUE(MainThreadRunner::pumpUntil([&] { return !tool.calls().empty(); }, std::chrono::seconds(10)));
    }
    // The destructor joined the worker, so whatever it handed to the main executor is queued by now.
    ASSERT_TRUE(runner.settle());
    EXPECT_FALSE(reported) << "nothing is delivered once the runner is gone";
}

}  // namespace
}  // namespace veska
