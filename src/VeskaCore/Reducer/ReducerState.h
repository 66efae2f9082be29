#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace veska {

// The transcript of one take as the reducer folds it: committed (fused), tentative (segment) and preview
// layers, the time marks that keep previews from repeating covered audio, and the final text once it
// arrived. A plain value: copy it freely, compare it whole. Maps are ordered by key because rendering walks
// them in ascending order.
struct ReducerState {
    struct FusedEntry {
        uint32_t callIndex = 0;
        std::vector<uint32_t> segmentIds;
        std::string text;             // as received
        std::optional<double> estT1;  // present only when greater than 0
        std::optional<std::string> lang;

        auto fields() const { return std::tie(callIndex, segmentIds, text, estT1, lang); }
        friend bool operator==(const FusedEntry& a, const FusedEntry& b);
    };

    struct SegmentEntry {
        uint32_t idx = 0;
        std::string text;  // as received
        double t0 = 0;
        double t1 = 0;
        std::optional<double> estT0;  // present only when greater than 0
        std::optional<double> estT1;  // present only when greater than 0
        std::optional<std::string> lang;

        auto fields() const { return std::tie(idx, text, t0, t1, estT0, estT1, lang); }
        friend bool operator==(const SegmentEntry& a, const SegmentEntry& b);
    };

    struct PreviewEntry {
        uint32_t win = 0;
        std::string rawText;      // the event's text, trimmed
        std::string trimmedText;  // what the preview trimmer left of rawText
        double t0 = 0;
        double t1 = 0;
        bool sealed = false;
        std::optional<std::string> lang;

        auto fields() const { return std::tie(win, rawText, trimmedText, t0, t1, sealed, lang); }
        friend bool operator==(const PreviewEntry& a, const PreviewEntry& b);
    };

    std::map<uint32_t, FusedEntry> fusedMap;
    std::map<uint32_t, SegmentEntry> segmentsMap;
    std::map<uint32_t, PreviewEntry> previewsMap;
    double maxSegmentT1 = 0;      // seconds; never decreases within a connection
    double maxFusedCoverage = 0;  // seconds; never decreases within a connection
    bool hasSeenEst = false;
    std::optional<std::string> detectedLang;
    bool isFinal = false;                  // sticky: later events are still folded, but rendering shows the final text
    std::optional<std::string> finalText;  // trimmed
    // [start, end) in UTF-16 code units of finalText, sorted, without overlaps.
    std::vector<std::vector<int64_t>> uncertainSpans;

    // The state a new connection of the same take starts from: everything starts over except the language.
    ReducerState clearedForNewConnection() const;

    auto fields() const {
        return std::tie(fusedMap, segmentsMap, previewsMap, maxSegmentT1, maxFusedCoverage, hasSeenEst, detectedLang,
                        isFinal, finalText, uncertainSpans);
    }
    // Field by field; texts compare by canonical equivalence, times numerically.
    friend bool operator==(const ReducerState& a, const ReducerState& b);
};

}  // namespace veska
