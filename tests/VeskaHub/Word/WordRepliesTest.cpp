/*
 * Checks, table by table, how a finished script run is turned into typed results. Standard output
 * carries one tab-separated reply, while standard error carries the PRE line and any error number
 * in parentheses. The insert and reread parsers combine these with the exit code and the killed
 * flag, and the tables fix which source wins when they disagree.
 */
#include "VeskaHub/Word/WordReplies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veska {
namespace word_replies_test {

ScriptRun run(std::string out, std::string err = "", int exitCode = 0, bool killed = false) {
    return ScriptRun{std::move(out), std::move(err), exitCode, killed};
}

// The line break at the end matters: rows that append an error message to kPre rely on it to keep
// the PRE line apart.
const std::string kPre = "PRE\t100\t40\t0\n";
const WordPre kPreValue{100, 40, 0};

TEST(ScriptRunTest, ErrorCode) {
    struct Row {
        std::string standardError;
        std::optional<std::int64_t> code;
    };
    // The last "(-" decides, and there is no falling back to an earlier number: "(-1743) then (-"
    // gives nothing. Digits must follow directly and be closed by a parenthesis, and a number too
    // large for 64 bits counts as none.
    for (const Row& row : {Row{"execution error: Not authorized. (-1743)", -1743}, Row{"a (-1) b (-1728)\n", -1728},
                           Row{"(-)", std::nullopt}, Row{"(-12a)", std::nullopt}, Row{"(-5", std::nullopt},
                           Row{"no code", std::nullopt}, Row{"(-1743) then (-", std::nullopt},
                           Row{"(- 5)", std::nullopt}, Row{"(-99999999999999999999)", std::nullopt}}) {
        EXPECT_EQ(run("", row.standardError).errorCode(), row.code) << row.standardError;
    }
}

TEST(WordPreTest, ParseTable) {
    struct Row {
        std::string standardError;
        std::optional<WordPre> pre;
    };
    // Empty fields are dropped here, so doubled tabs do no harm. A line with a field too many or a
    // bad number is skipped and a later line can still match.
    for (const Row& row :
         {Row{kPre, kPreValue}, Row{"PRE\t1\t2\t3", WordPre{1, 2, 3}},
          Row{"\n\nPRE\t\t1\t\t2\t3\t\n", WordPre{1, 2, 3}}, Row{"PRE\t1\t2\t3\t4\nPRE\t5\t6\t7", WordPre{5, 6, 7}},
          Row{"PRE\t1\tx\t3\nPRE\t+5\t-6\t7\n", WordPre{5, -6, 7}}, Row{"pre\t1\t2\t3", std::nullopt},
          Row{"PRE 1 2 3", std::nullopt}, Row{"", std::nullopt}}) {
        EXPECT_EQ(WordPre::parse(row.standardError), row.pre) << row.standardError;
    }
    // A selection is replaced by the insert, so its length comes off first: 100 - 5 + 20 = 115. At
    // the upper limit the sum stays at INT64_MAX instead of overflowing.
    EXPECT_EQ((WordPre{100, 40, 5}).expectedCount(20), 115);
    EXPECT_EQ((WordPre{INT64_MAX, 0, 0}).expectedCount(20), INT64_MAX);
}

TEST(WordInsertReplyTest, ParseTable) {
    using R = WordInsertReply;
    struct Row {
        const char* name;
        ScriptRun run;
        WordInsertReply reply;
    };
    // The key question is whether Word may have been changed. GUARD and an error in phase "pre"
    // mean it was not, but a killed run is Unknown even if it printed GUARD. An OK without PRE is
    // Unknown after exit 0 and NotSent after exit 1. Unlike in the PRE line, empty fields count:
    // in "ERR\t\t-5" the code is still the third field.
    const std::vector<Row> rows = {
        {"guard", run("GUARD\n", "", 1), R::NotSent{}},
        {"guard with fields", run("GUARD\tx", kPre), R::NotSent{}},
        {"error before PRE", run("ERR\tpre\t-1743"), R::NotSent{-1743}},
        {"error before PRE without a number", run("ERR\tpre\tx"), R::NotSent{std::nullopt}},
        {"error while inserting", run("ERR\tins\t-1728", kPre), R::Unknown{-1728, kPreValue}},
        {"error after inserting without PRE", run("ERR\tpost\t-1"), R::Unknown{-1, std::nullopt}},
        {"read back", run("OK\t120\t57\ttrue\n", kPre), R::ReadBack{kPreValue, 120, 57, true}},
        {"read back, not the same", run("OK\t120\t57\tTrue", kPre), R::ReadBack{kPreValue, 120, 57, false}},
        {"OK with a bad count", run("OK\tx\t57\ttrue", kPre + "boom (-2700)"), R::Unknown{-2700, kPreValue}},
        {"OK without PRE, exit 0", run("OK\t120\t57\ttrue"), R::Unknown{std::nullopt, std::nullopt}},
        {"OK without PRE, exit 1", run("OK\t120\t57\ttrue", "(-1708)", 1), R::NotSent{-1708}},
        {"OK with five fields", run("OK\t1\t2\ttrue\tx", kPre), R::Unknown{std::nullopt, kPreValue}},
        {"killed with PRE", run("OK\t120\t57\ttrue", kPre, 9, true), R::Unknown{std::nullopt, kPreValue}},
        {"killed without PRE", run("GUARD", "", 9, true), R::Unknown{std::nullopt, std::nullopt}},
        {"not started", ScriptRun{}, R::NotSent{std::nullopt}},
        {"garbage with PRE", run("hello", kPre + "(-600)"), R::Unknown{-600, kPreValue}},
        {"empty fields are kept", run("ERR\t\t-5"), R::Unknown{-5, std::nullopt}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(WordInsertReply::parse(row.run), row.reply) << row.name;
    }
}

TEST(WordRereadTest, ParseTable) {
    using W = WordReread;
    struct Row {
        const char* name;
        ScriptRun run;
        WordReread reread;
    };
    // Only the exact word "true" counts as true. A killed run is Failed even with a complete OK
    // reply, and the number on standard error is then ignored; a code in an ERR reply is still
    // used.
    const std::vector<Row> rows = {
        {"read", run("OK\t130\ttrue\tfalse\n"), W::Read{130, true, false}},
        {"read, other words", run("OK\t130\tyes\ttrue"), W::Read{130, false, true}},
        {"count not a number", run("OK\tx\ttrue\ttrue", "fail (-1700)"), W::Failed{-1700}},
        {"not open", run("ERR\tread\t-1728"), W::Failed{-1728}},
        {"error, second field unexamined", run("ERR\tanything\t-5"), W::Failed{-5}},
        {"error without a number", run("ERR\tread\tx"), W::Failed{std::nullopt}},
        {"killed", run("OK\t130\ttrue\ttrue", "(-1)", 9, true), W::Failed{std::nullopt}},
        {"killed with an error reply", run("ERR\tread\t-1743", "", 9, true), W::Failed{-1743}},
        {"garbage", run("??", "x (-1743)"), W::Failed{-1743}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(WordReread::parse(row.run), row.reread) << row.name;
    }
}

}  // namespace word_replies_test
}  // namespace veska
