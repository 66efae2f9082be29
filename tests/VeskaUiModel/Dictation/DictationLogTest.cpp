/*
 * Covers dictation entries and the log that holds them: the exact JSON written, what decoding
 * tolerates or refuses, the log's limits, and the short texts shown for an entry. Entries repair
 * their text when built, the log decides on add whether to keep them, and encode and decode carry
 * them to storage and back. Decoding is strict about an entry's main fields but lenient about its
 * uncertain ranges. Times are built from seconds that a double holds, so comparisons after a round
 * trip can be exact.
 */
#include "VeskaUiModel/Dictation/DictationLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "VeskaCore/Support/ReferenceDate.h"

namespace veska {
namespace {

using std::chrono::system_clock;

// Only the last byte varies, so equal numbers give equal ids; the removal test relies on that. The
// 0x40 in byte 6 marks the id as version 4.
Uuid uuidNumber(std::uint8_t n) {
    Uuid::Bytes bytes{};
    bytes[15] = n;
    bytes[6] = 0x40;
    return Uuid(bytes);
}

// A time that survives the stored double exactly.
system_clock::time_point referenceSeconds(double seconds) { return *ReferenceDate::fromSecondsSinceReference(seconds); }

// A quarter second is an exact binary fraction, so this time loses nothing when stored as a
// double.
DictationEntry entryWithText(std::string text, std::uint8_t n = 1) {
    return DictationEntry(uuidNumber(n), std::move(text), referenceSeconds(800000000.25));
}

// Sets TZ for the test's duration, so local-time texts do not depend on the machine.
class FixedTimeZone {
public:
    explicit FixedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            // Copied into a string, because the setenv below may invalidate the pointer getenv
            // returned.
            saved_ = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Puts back the old value, or removes the variable if there was none. tzset is needed again
    // because the C library keeps the zone it last read.
    ~FixedTimeZone() {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    // Empty when TZ was not set at all, which differs from TZ set to an empty string.
    std::optional<std::string> saved_;
};

TEST(DictationEntryTest, WritesTheStoredFormInFieldOrder) {
    // The id is given in lower case and written in upper case. No count is passed, so the written
    // 2 comes from the number of ranges.
    DictationEntry full(*Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e"), "Hallo Welt",
                        referenceSeconds(787654321.5), "Notes", 1234, std::nullopt,
                        UncertainRangeList{{0, 5}, {6, 10}});
    JsonObjectWriter writer;
    full.writeJson(writer);
    EXPECT_EQ(*std::move(writer).toText(),
              R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","text":"Hallo Welt","finishedAt":787654321.5,)"
              R"("appName":"Notes","latencyMs":1234,"uncertainCount":2,"uncertain":[[0,5],[6,10]]})");

    // An absent application name and latency are left out rather than written as null, while the
    // count and the list appear even when 0 and empty.
    const DictationEntry bare(*Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E"), "x", referenceSeconds(-1.25));
    JsonObjectWriter bareWriter;
    bare.writeJson(bareWriter);
    EXPECT_EQ(*std::move(bareWriter).toText(),
              R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","text":"x","finishedAt":-1.25,"uncertainCount":0,)"
              R"("uncertain":[]})");
}

struct EntryDecodeCase {
    const char* label;
    std::string members;  // spliced after a valid id
    bool decodes;
    // Cases that give no check accept whatever was decoded. For refused input the function is not
    // called.
    std::function<bool(const DictationEntry&)> holds = [](const DictationEntry&) { return true; };
};

// members must begin with a comma, as it follows the id directly; the closing text ends the entry,
// the array and the outer object.
JsonResult<DictationLog> logOfOneEntry(const std::string& members) {
    return DictationLog::decode(R"({"entries":[{"id":"0f8fad5b-d9cb-469f-a165-70867728950e")" + members + "}]}");
}

TEST(DictationEntryTest, DecodesRequiredOptionalAndTolerantMembers) {
    // A wrong type in the text, time, application name or latency refuses the log, though a null
    // name counts as absent. The uncertain members fall back instead: one bad range empties the
    // list, and an unreadable count is replaced by the number of ranges. So [[0,1]] with count "x"
    // gives 1, while an unreadable list with count 4 keeps the 4.
    const std::vector<EntryDecodeCase> cases{
        {"minimal", R"(,"text":"a","finishedAt":1)", true,
         [](const DictationEntry& e) {
             return e.id.text() == "0F8FAD5B-D9CB-469F-A165-70867728950E" && !e.appName && !e.latencyMs &&
                    e.uncertainCount == 0 && e.uncertain.empty() && e.finishedAt == referenceSeconds(1);
         }},
        {"missing text", R"(,"finishedAt":1)", false},
        {"missing finishedAt", R"(,"text":"a")", false},
        {"finishedAt as text", R"(,"text":"a","finishedAt":"1")", false},
        {"finishedAt beyond the clock", R"(,"text":"a","finishedAt":1e300)", false},
        {"null app name", R"(,"text":"a","finishedAt":1,"appName":null)", true,
         [](const DictationEntry& e) { return !e.appName; }},
        {"numeric app name", R"(,"text":"a","finishedAt":1,"appName":3)", false},
        {"latency 3.0", R"(,"text":"a","finishedAt":1,"latencyMs":3.0)", true,
         [](const DictationEntry& e) { return e.latencyMs == 3u; }},
        {"latency 3.5", R"(,"text":"a","finishedAt":1,"latencyMs":3.5)", false},
        {"negative latency", R"(,"text":"a","finishedAt":1,"latencyMs":-1)", false},
        {"three ranges, no count", R"(,"text":"abcdef","finishedAt":1,"uncertain":[[0,1],[2,3],[4,5]])", true,
         [](const DictationEntry& e) { return e.uncertainCount == 3 && e.uncertain.size() == 3; }},
        {"ranges as a string", R"(,"text":"a","finishedAt":1,"uncertain":"[[0,1]]","uncertainCount":4)", true,
         [](const DictationEntry& e) { return e.uncertain.empty() && e.uncertainCount == 4; }},
        {"one bad range spoils the list", R"(,"text":"a","finishedAt":1,"uncertain":[[0,1],[0.5,1]])", true,
         [](const DictationEntry& e) { return e.uncertain.empty() && e.uncertainCount == 0; }},
        {"short and long ranges are kept as stored", R"(,"text":"a","finishedAt":1,"uncertain":[[0],[0,1,2]])", true,
         [](const DictationEntry& e) {
             return e.uncertain == UncertainRangeList{{0}, {0, 1, 2}};
         }},
        {"unreadable count", R"(,"text":"a","finishedAt":1,"uncertain":[[0,1]],"uncertainCount":"x")", true,
         [](const DictationEntry& e) { return e.uncertainCount == 1; }},
        {"null count", R"(,"text":"a","finishedAt":1,"uncertainCount":null)", true,
         [](const DictationEntry& e) { return e.uncertainCount == 0; }},
    };
    for (const EntryDecodeCase& c : cases) {
        JsonResult<DictationLog> log = logOfOneEntry(c.members);
        EXPECT_EQ(log.ok(), c.decodes) << c.label;
        // Both conditions matter: a failed result has no log to look into, and a case that wrongly
        // decodes has already been reported above.
        if (log.ok() && c.decodes) {
            ASSERT_EQ(log->entries().size(), 1u) << c.label;
            EXPECT_TRUE(c.holds(log->entries().front())) << c.label;
        }
    }
    // Decoding accepts just the plain form of an id; the same id in braces is refused.
    EXPECT_FALSE(DictationLog::decode(R"({"entries":[{"id":"not-a-uuid","text":"a","finishedAt":1}]})").ok());
    EXPECT_FALSE(DictationLog::decode(
                     R"({"entries":[{"id":"{0F8FAD5B-D9CB-469F-A165-70867728950E}","text":"a","finishedAt":1}]})")
                     .ok());
}

TEST(DictationLogTest, OneBadEntryFailsTheWholeLog) {
    const std::vector<std::string> failing{
        R"({"entries":[{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","text":"a","finishedAt":1},)"
        R"({"id":"1F8FAD5B-D9CB-469F-A165-70867728950E","text":"b"}]})",
        R"({"entries":null})",
        R"({})",
        R"({"entries":{}})",
        R"([])",
        R"({"entries":[1]})",
        "",
        "{\"entries\":[]",
        "{\"entries\":[{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"text\":\"\xff\",\"finishedAt\":1}]"
        "}",
    };
    // The list covers a later entry without its time, "entries" that is null, absent or of the
    // wrong type, empty and cut-off input, and a text that is not UTF-8. Bad bytes are repaired
    // when an entry is built, but refused when read from storage.
    for (const std::string& bytes : failing) {
        EXPECT_FALSE(DictationLog::decode(bytes).ok()) << bytes;
    }
    // An unknown member beside "entries" is ignored.
    EXPECT_TRUE(DictationLog::decode(R"({"entries":[],"other":1})").ok());
}

TEST(DictationLogTest, RoundTripsEntriesWhoseTimesCameFromStorage) {
    DictationLog log;
    // The count 7 does not match the single range. A count given explicitly is kept and must
    // survive the round trip without being recomputed.
    log.add(DictationEntry(uuidNumber(1), "first", referenceSeconds(100.5), "Editor", 800, 7, {{0, 5}}),
            StorageOption::keepTextOnly);
    // Doubles of this size lie about 0.0000001 seconds apart, so the digits beyond that are
    // already lost here, before anything is stored.
    log.add(DictationEntry(uuidNumber(2), "zweite 😀", referenceSeconds(787654321.123456789)),
            StorageOption::keepTextAndAudio);
    const std::string json = *log.encode();
    JsonResult<DictationLog> reread = DictationLog::decode(json);
    ASSERT_TRUE(reread.ok());
    EXPECT_EQ(*reread, log);
    EXPECT_EQ(*reread->encode(), json);

    // A time straight from the clock is stored to the double's precision; the stored form is then stable.
    DictationLog fromClock;
    fromClock.add(DictationEntry(uuidNumber(3), "now", system_clock::now()), StorageOption::keepTextOnly);
    const std::string once = *fromClock.encode();
    // Rounding happens only the first time: decoding and encoding again must give identical text,
    // or each save would shift the time a little.
    EXPECT_EQ(*DictationLog::decode(once)->encode(), once);
    EXPECT_LT(std::chrono::abs(DictationLog::decode(once)->entries().front().finishedAt -
                               fromClock.entries().front().finishedAt),
              std::chrono::microseconds(1));
}

TEST(DictationLogTest, KeepsTheNewestFiftyNewestFirst) {
    DictationLog log;
    // Fills the log exactly to its limit. Entry 51 then pushes out "text 1", the oldest, which
    // sits at the back.
    for (std::uint8_t n = 1; n <= 50; ++n) {
        log.add(entryWithText("text " + std::to_string(n), n), StorageOption::keepTextOnly);
    }
    ASSERT_EQ(log.entries().size(), 50u);
    EXPECT_EQ(log.entries().back().text, "text 1");
    log.add(entryWithText("text 51", 51), StorageOption::keepTextOnly);
    ASSERT_EQ(log.entries().size(), 50u);
    EXPECT_EQ(log.entries().front().text, "text 51");
    EXPECT_EQ(log.entries().back().text, "text 2");
    EXPECT_EQ(log.last(), "text 51");
    EXPECT_EQ(log.recent(3).size(), 3u);
    // Newest first, the three are 51, 50 and 49, so index 2 is "text 49". Asking for more than the
    // log holds, as with 500 below, returns what there is.
    EXPECT_EQ(log.recent(3)[2].text, "text 49");
    EXPECT_EQ(log.recent(500).size(), 50u);
}

TEST(DictationLogTest, IgnoresBlankTextsAndTheKeepNothingOption) {
    DictationLog log;
    log.add(entryWithText("kept"), StorageOption::keepTextOnly);
    const DictationLog before = log;
    log.add(entryWithText("   \n"), StorageOption::keepTextOnly);
    // Blank goes beyond ASCII: a no-break space, a line separator and an ideographic space count
    // as white space too.
    log.add(entryWithText("\t\r\n\u00A0\u2028\u3000"), StorageOption::keepTextAndAudio);
    log.add(entryWithText(""), StorageOption::keepTextOnly);
    // The text is fine here; it is the option that keeps it out.
    log.add(entryWithText("real text"), StorageOption::keepNothing);
    EXPECT_EQ(log, before);
    // The zero-width space comes with a visible letter, so the text is not blank and is added.
    log.add(entryWithText("\u200Bx"), StorageOption::keepTextOnly);
    EXPECT_EQ(log.entries().size(), 2u);
}

TEST(DictationLogTest, RemoveDropsEveryEntryWithTheIdAndClearEmpties) {
    DictationLog log;
    log.add(entryWithText("a", 1), StorageOption::keepTextOnly);
    log.add(entryWithText("b", 2), StorageOption::keepTextOnly);
    log.add(entryWithText("c", 1), StorageOption::keepTextOnly);
    log.add(entryWithText("d", 3), StorageOption::keepTextOnly);
    // Two entries share id 1, "a" and "c", and both must go; "d" and "b" stay, newest first.
    log.remove(uuidNumber(1));
    ASSERT_EQ(log.entries().size(), 2u);
    EXPECT_EQ(log.entries()[0].text, "d");
    EXPECT_EQ(log.entries()[1].text, "b");
    // An id that is not in the log changes nothing.
    log.remove(uuidNumber(9));
    EXPECT_EQ(log.entries().size(), 2u);
    log.clear();
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(log.last(), std::nullopt);
    EXPECT_TRUE(log.recent(3).empty());
}

TEST(DictationLogTest, TextFromOutsideIsRepairedAtIntakeSoSavingNeverFails) {
    DictationLog log;
    // C3 announces a two-byte character but a space follows, and FF cannot occur in UTF-8. Each is
    // replaced by U+FFFD, whose bytes are EF BF BD, when the entry is built.
    DictationEntry entry(uuidNumber(1), "caf\xC3 ok", referenceSeconds(1), std::string("Term\xFFinal"));
    EXPECT_EQ(entry.text, "caf\xEF\xBF\xBD ok");
    EXPECT_EQ(entry.appName, "Term\xEF\xBF\xBDinal");
    log.add(entry, StorageOption::keepTextOnly);

    // A field changed after intake is still written repaired rather than failing the log.
    DictationEntry later = entryWithText("fine", 2);
    // Assigning the field bypasses the constructor's repair, so encoding has to repair as well. E2
    // 82 is a three-byte character cut short and becomes one replacement character, not two.
    later.text = "bro\xE2\x82ken";
    log.add(later, StorageOption::keepTextOnly);
    const JsonResult<std::string> json = log.encode();
    ASSERT_TRUE(json.ok());
    const JsonResult<DictationLog> reread = DictationLog::decode(*json);
    ASSERT_TRUE(reread.ok());
    EXPECT_EQ(reread->entries()[0].text, "bro\xEF\xBF\xBDken");
    EXPECT_EQ(reread->entries()[1].text, "caf\xEF\xBF\xBD ok");
}

TEST(DictationEntryTest, RightMetaJoinsLatencyAndUncertainCount) {
    struct Case {
        std::optional<std::uint64_t> latency;
        std::int64_t count;
        std::string expected;
    };
    // Milliseconds are shown as seconds with one decimal. 850 lies halfway and must go up to 0.9;
    // formatting the double 0.85, which is slightly below that value, would give 0.8. A latency of
    // 0 is shown while an absent one is not, counts of 0 or less are left out, and the dot appears
    // only between two parts.
    const std::vector<Case> cases{
        {1234, 2, "1.2 s · 2 uncertain"}, {std::nullopt, 0, ""}, {850, 0, "0.9 s"}, {1949, 0, "1.9 s"},
        {std::nullopt, 1, "1 uncertain"}, {0, -3, "0.0 s"},      {49, 0, "0.0 s"},
    };
    for (const Case& c : cases) {
        const DictationEntry entry(uuidNumber(1), "t", referenceSeconds(0), std::nullopt, c.latency, c.count);
        EXPECT_EQ(entry.rightMeta(), c.expected);
    }
}

TEST(DictationEntryTest, LeftMetaShowsLocalHourAndMinuteAndTheApplication) {
    // 2026-12-16T07:04:30Z.
    const auto finished = system_clock::time_point(std::chrono::seconds(1797404670));
    struct Case {
        const char* zone;
        std::optional<std::string> app;
        std::string expected;
    };
    // POSIX zone strings count westwards, so -5:30 means east of UTC and 07:04 becomes 12:34. Ten
    // hours west and fourteen hours east both give 21:04, on different days, as no date is shown.
    // An empty application name is treated like none.
    const std::vector<Case> cases{
        {"UTC0", std::nullopt, "07:04"},
        {"UTC0", std::string(), "07:04"},
        {"UTC0", std::string("Notes"), "07:04 · Notes"},
        {"<+0530>-5:30", std::string("Text Editor"), "12:34 · Text Editor"},
        {"<-10>10", std::nullopt, "21:04"},
        {"<+14>-14", std::nullopt, "21:04"},
    };
    for (const Case& c : cases) {
        // Restored at the end of each pass, so the next case does not inherit this zone.
        FixedTimeZone zone(c.zone);
        const DictationEntry entry(uuidNumber(1), "t", finished, c.app);
        EXPECT_EQ(entry.leftMeta(), c.expected) << c.zone;
    }
    FixedTimeZone utc("UTC0");
    // One second before 1970 is 23:59:59 on the day before. A negative time must still give a
    // proper hour and minute, and the seconds are cut off, not rounded.
    EXPECT_EQ(DictationEntry(uuidNumber(1), "t", system_clock::time_point(std::chrono::seconds(-1))).leftMeta(),
              "23:59");
}

TEST(DictationEntryTest, PreviewCollapsesWhiteSpaceAndCutsWholeCharacters) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    // White space is collapsed and trimmed before the limit is applied, and the ellipsis is not
    // counted. "Hello there world" has 17 characters: a limit of 17 returns it whole, 16 drops the
    // "d" and adds the ellipsis. A limit of 6 would end on the space, which is removed before the
    // ellipsis. A limit of 0 leaves just the ellipsis, but blank text stays empty.
    const std::vector<Case> cases{
        {"Hello   there\nworld", 10, "Hello ther…"},
        {"Hello   there\nworld", 6, "Hello…"},
        {"Hello   there\nworld", 20, "Hello there world"},
        {"Hello   there\nworld", 17, "Hello there world"},
        {"Hello   there\nworld", 16, "Hello there worl…"},
        {"  \t lead and trail \r\n ", 100, "lead and trail"},
        {"a\r\nb\u2029c\u00A0d\u3000e", 100, "a b c d e"},
        {"", 5, ""},
        {"   ", 5, ""},
        {"abc", 0, "…"},
        // Characters, not bytes or code units: a family emoji and a letter with two marks are one each.
        {"👨‍👩‍👧 ok", 1, "👨‍👩‍👧…"},
        {"e\u0301\u0302xyz", 2, "e\u0301\u0302x…"},
        {"🇩🇪🇫🇷🇮🇹", 2, "🇩🇪🇫🇷…"},
        {"日本語のテキスト", 3, "日本語…"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(entryWithText(c.text).preview(c.limit), c.expected) << c.text << " / " << c.limit;
    }
}

TEST(DictationEntryTest, SegmentsCutTheTextByItsRanges) {
    // The range runs from 6 up to but not including 11, the end of the text. The part before it
    // becomes a plain segment, and no empty segment follows it.
    const DictationEntry entry(uuidNumber(1), "hello world", referenceSeconds(0), std::nullopt, std::nullopt,
                               std::nullopt, {{6, 11}});
    EXPECT_EQ(entry.segments(), (std::vector<UncertainSegment>{{"hello ", false}, {"world", true}}));
}

}  // namespace
}  // namespace veska
