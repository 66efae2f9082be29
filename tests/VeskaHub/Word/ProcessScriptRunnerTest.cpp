// The runner against small fake programs: each test says what the program does, and the run must end by its
// deadline with the right result. Wall-clock bounds here only guard against hangs; they measure nothing.
#include "VeskaHub/Word/ProcessScriptRunner.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>

#include "VeskaHub/Word/WordReplies.h"

namespace veska {
namespace process_script_runner_test {

using Clock = std::chrono::steady_clock;

ScriptRun runShell(const std::string& code, const std::string& script, int killAfter) {
    std::atomic<bool> stop{false};
    return ProcessScriptRunner::runBlocking("/bin/sh", {"-c", code}, script, killAfter, stop);
}

TEST(ProcessScriptRunnerTest, ScriptGoesOnStandardInputNeverInArguments) {
    const std::string script = "tell \"W\xC3\xB6rd\" \xF0\x9F\x98\x80\n\\ end";
    const ScriptRun run = runShell("cat; echo \"args:$#\" >&2", script, 10);
    EXPECT_EQ(run, (ScriptRun{script, "args:0\n", 0, false}));
}

TEST(ProcessScriptRunnerTest, ExitStatusAndBothStreams) {
    EXPECT_EQ(runShell("echo out; echo err >&2; exit 3", "", 10), (ScriptRun{"out\n", "err\n", 3, false}));
    EXPECT_EQ(runShell("exit 0", "ignored script", 10), (ScriptRun{"", "", 0, false}));
}

TEST(ProcessScriptRunnerTest, MissingProgramCannotStart) {
    std::atomic<bool> stop{false};
    EXPECT_EQ(ProcessScriptRunner::runBlocking("/nonexistent/osascript", {"-"}, "x", 5, stop),
              (ScriptRun{"", "", -1, false}));
}

TEST(ProcessScriptRunnerTest, OutputIsDecodedWithReplacement) {
    EXPECT_EQ(runShell("printf 'a\\377b'", "", 10).standardOutput,
              "a\xEF\xBF\xBD"
              "b");
}

TEST(ProcessScriptRunnerTest, ProgramIgnoringSigtermIsKilledAtItsDeadline) {
    const auto start = Clock::now();
    const ScriptRun run = runShell("trap '' TERM; echo started; exec sleep 30", "", 1);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(run.killed);
    EXPECT_EQ(run.exitCode, SIGKILL);
    EXPECT_EQ(run.standardOutput, "started\n") << "what was written before the kill is kept";
}

TEST(ProcessScriptRunnerTest, GrandchildHoldingStdoutOpenCannotHoldTheRunner) {
    const auto start = Clock::now();
    // The shell exits at once; the sleep it left behind keeps standard output open.
    const ScriptRun run = runShell("sleep 30 & echo parent; exit 0", "", 1);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(run.standardOutput, "parent\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.killed);
}

TEST(ProcessScriptRunnerTest, TenMegabytesOnEachStreamDoNotStall) {
    const ScriptRun run =
        runShell("head -c 10485760 /dev/zero | tr '\\0' a; head -c 10485760 /dev/zero | tr '\\0' b >&2", "", 60);
    EXPECT_FALSE(run.killed);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardOutput.size(), 10485760u);
    EXPECT_EQ(run.standardError, std::string(10485760, 'b'));
}

// A program that floods both streams is read to its end, but only each stream's beginning and end are kept:
// the PRE line written first and the error number written last still reach the replies, and the result says
// how much of the middle was dropped.
TEST(ProcessScriptRunnerTest, FloodKeepsEachStreamsEndsAndCountsWhatWasDropped) {
    constexpr std::uint64_t flood = std::uint64_t{40} << 20;
    const std::string code =
        "printf 'PRE\\t5\\t2\\t7\\n' >&2; printf 'first\\n';"
        " head -c " +
        std::to_string(flood) +
        " /dev/zero | tr '\\0' o;"
        " head -c " +
        std::to_string(flood) +
        " /dev/zero | tr '\\0' e >&2;"
        " printf '\\tlast'; printf 'execution error: (-1728)\\n' >&2";
    const ScriptRun run = runShell(code, "", 60);
    ASSERT_FALSE(run.killed);
    EXPECT_EQ(run.exitCode, 0);
    const std::string outHead = "first\n";
    const std::string outTail = "\tlast";
    const std::string errHead = "PRE\t5\t2\t7\n";
    const std::string errTail = "execution error: (-1728)\n";
    const std::size_t kept = ProcessScriptRunner::keptHeadBytes + ProcessScriptRunner::keptTailBytes;
    ASSERT_EQ(run.standardOutput.size(), kept);
    ASSERT_EQ(run.standardError.size(), kept);
    EXPECT_EQ(run.standardOutputDropped, outHead.size() + flood + outTail.size() - kept);
    EXPECT_EQ(run.standardErrorDropped, errHead.size() + flood + errTail.size() - kept);
    EXPECT_EQ(run.standardOutput.substr(0, outHead.size()), outHead);
    EXPECT_EQ(run.standardOutput.substr(kept - outTail.size()), outTail);
    EXPECT_EQ(run.standardError.substr(0, errHead.size()), errHead);
    EXPECT_EQ(run.standardError.substr(kept - errTail.size()), errTail);
    EXPECT_EQ(WordPre::parse(run.standardError), (WordPre{5, 2, 7}));
    EXPECT_EQ(run.errorCode(), std::optional<std::int64_t>(-1728));

    // Up to both kept sizes together, a stream is whole and nothing is reported dropped.
    const ScriptRun whole = runShell("head -c " + std::to_string(kept) + " /dev/zero | tr '\\0' w", "", 60);
    EXPECT_EQ(whole.standardOutput, std::string(kept, 'w'));
    EXPECT_EQ(whole.standardOutputDropped, 0u);
}

TEST(ProcessScriptRunnerTest, ProgramThatNeverReadsALongScriptIsNoFailure) {
    const ScriptRun run = runShell("echo done", std::string(4 << 20, 's'), 10);
    EXPECT_EQ(run, (ScriptRun{"done\n", "", 0, false}));
}

// Completions arrive on the main executor (here an io_context run by the test thread), exactly once each, in
// the order of the runs; a hung run delays the next one on the same runner only until its deadline.
TEST(ProcessScriptRunnerTest, RunsOneAfterAnotherAndCompletesOnTheMainExecutor) {
    asio::io_context main;
    ProcessScriptRunner runner("/bin/sh",
                               {"-c", "read line; case \"$line\" in hang) exec sleep 30;; *) echo \"$line\";; esac"},
                               main.get_executor());
    std::vector<std::pair<std::string, bool>> results;
    std::vector<std::thread::id> threads;
    auto record = [&](ScriptRun run) {
        results.emplace_back(run.standardOutput, run.killed);
        threads.push_back(std::this_thread::get_id());
    };
    const auto start = Clock::now();
    runner.run("hang\n", 1, record);
    runner.run("second\n", 10, record);
    while (results.size() < 2 && Clock::now() - start < std::chrono::seconds(20)) {
        main.run_for(std::chrono::milliseconds(20));
        main.restart();
    }
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], (std::pair<std::string, bool>{"", true}));
    EXPECT_EQ(results[1], (std::pair<std::string, bool>{"second\n", false}));
    for (const auto& id : threads) {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
}

TEST(ProcessScriptRunnerTest, DestroyingTheRunnerEndsARunningProgramAtOnce) {
    asio::io_context main;
    int completions = 0;
    const auto start = Clock::now();
    const std::filesystem::path mark = std::filesystem::temp_directory_path() /
                                       ("veska-script-running-" + std::to_string(::getpid()));
    std::filesystem::remove(mark);
    {
        ProcessScriptRunner runner("/bin/sh", {"-c", "touch '" + mark.string() + "'; exec sleep 30"},
                                   main.get_executor());
        runner.run("", 30, [&](ScriptRun) { ++completions; });
        runner.run("", 30, [&](ScriptRun) { ++completions; });
        // The first program is running once it has left its mark.
        while (!std::filesystem::exists(mark) && Clock::now() - start < std::chrono::seconds(5)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(std::filesystem::exists(mark));
    }
    std::filesystem::remove(mark);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    main.run_for(std::chrono::milliseconds(50));
    EXPECT_EQ(completions, 0);
}

TEST(ProcessScriptRunnerTest, UnavailableRunnerCompletesAsNotStarted) {
    asio::io_context main;
    UnavailableScriptRunner runner(main.get_executor(), "no script tool");
    std::vector<ScriptRun> runs;
    runner.run("script", 10, [&](ScriptRun run) { runs.push_back(run); });
    EXPECT_TRUE(runs.empty()) << "never inline";
    main.run();
    EXPECT_EQ(runs, std::vector<ScriptRun>{ScriptRun{}});
}

}  // namespace process_script_runner_test
}  // namespace veska
