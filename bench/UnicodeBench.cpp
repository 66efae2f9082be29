// Costs of the text kit on the shapes the transcript code feeds it: words of a live transcript, whole
// final texts, and text frames from the service.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "VeskaCore/Support/Unicode.h"

namespace {

using namespace veska;

// About 60 words of mixed Latin text with accents, in both composed and decomposed spellings.
std::string sentence() {
    // The two spellings of café differ on purpose: the first has one code point for é, the second
    // an e followed by the combining mark U+0301. The emoji lies outside the basic plane, so it
    // takes four bytes in UTF-8 and two units in UTF-16.
    return "Der Bericht über die Sitzung wurde am Mittwoch veröffentlicht, und die Ergebnisse sind "
           "erstaunlich klar: café, cafe\u0301, naïve Annahmen und 42 offene Fragen bleiben. "
           "The quick brown fox jumps over the lazy dog while the committee reviews the draft "
           "résumé of the project \U0001F600 before the deadline on Friday afternoon.";
}

// Adds whole sentences until the size is reached, so the result may overshoot by up to a sentence
// but is not cut inside a multi-byte character. Zero gives an empty text.
std::string longText(std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
        text += sentence();
        text += ' ';
    }
    return text;
}

void BM_GraphemeClustersOfSentence(benchmark::State& state) {
    const std::string text = sentence();
    for (auto _ : state) {
        benchmark::DoNotOptimize(unicode::graphemeBoundaries(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_GraphemeClustersOfSentence);

void BM_GraphemeCountAsciiWord(benchmark::State& state) {
    const std::string word = "committee";
    for (auto _ : state) {
        benchmark::DoNotOptimize(unicode::graphemeCount(word));
    }
}
BENCHMARK(BM_GraphemeCountAsciiWord);

void BM_GraphemeCountAccentedWord(benchmark::State& state) {
    const std::string word = "ve\u0301ro\u0308ffentlicht";
    for (auto _ : state) {
        benchmark::DoNotOptimize(unicode::graphemeCount(word));
    }
}
BENCHMARK(BM_GraphemeCountAccentedWord);

// The word comparison that runs in the inner loop of the longest-common-subsequence table.
void BM_CanonicalEqualityOfWords(benchmark::State& state) {
    // By Unicode's rules the pairs are equal, different, equal, different, equal. The second
    // differs only from the seventh letter on, and the third needs normalization, since its
    // spellings have different bytes.
    const std::vector<std::pair<std::string, std::string>> pairs = {{"committee", "committee"},
                                                                    {"committee", "commitment"},
                                                                    {"caf\u00E9", "cafe\u0301"},
                                                                    {"r\u00E9sum\u00E9", "resume"},
                                                                    {"na\u00EFve", "na\u00EFve"}};
    for (auto _ : state) {
        for (const auto& [a, b] : pairs) {
            benchmark::DoNotOptimize(unicode::canonicallyEquivalent(a, b));
        }
    }
    // Counts five comparisons per iteration, so the reported rate is per pair and not per pass
    // over the list.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pairs.size()));
}
BENCHMARK(BM_CanonicalEqualityOfWords);

void BM_LowercaseWord(benchmark::State& state) {
    // Argument 0 picks a pure ASCII word, 1 a word whose capital Ö takes two bytes.
    const std::string word = state.range(0) == 0 ? "Committee" : "Ver\u00D6ffentlicht";
    for (auto _ : state) {
        benchmark::DoNotOptimize(unicode::lowercasedRoot(word));
    }
}
BENCHMARK(BM_LowercaseWord)->Arg(0)->Arg(1);

void BM_Utf16LengthOfFinalText(benchmark::State& state) {
    const std::string text = longText(16 * 1024);
    for (auto _ : state) {
        benchmark::DoNotOptimize(unicode::utf16Length(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Utf16LengthOfFinalText);

void BM_DecodeLossyTextFrame(benchmark::State& state) {
    // The frame is valid UTF-8 of at least 64 KiB, so this times decoding with nothing to replace.
    const std::string frame = longText(64 * 1024);
    for (auto _ : state) {
        benchmark::DoNotOptimize(unicode::decodeLossy(frame));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_DecodeLossyTextFrame);

void BM_TrimmedText(benchmark::State& state) {
    // U+3000 is a three-byte space, so trimming the end takes more than a check for ASCII blanks.
    const std::string text = " \n" + sentence() + "\u3000\n";
    for (auto _ : state) {
        benchmark::DoNotOptimize(unicode::trimmedText(text));
    }
}
BENCHMARK(BM_TrimmedText);

}  // namespace
