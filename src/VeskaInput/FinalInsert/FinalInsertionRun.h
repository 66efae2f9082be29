#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "VeskaCore/Runtime/Awaitable.h"
#include "VeskaInput/ChromeAX/ChromeAccessibility.h"
#include "VeskaInput/FinalRouting/FocusRouting.h"
#include "VeskaInput/Insertion/InsertOutcome.h"
#include "VeskaInput/Insertion/TextInserter.h"
#include "VeskaInput/ParaWait/ParaPick.h"
#include "VeskaInput/ParaWait/ParaPicker.h"
#include "VeskaInput/Platform/FrontmostApplicationProbe.h"
#include "VeskaInput/Platform/PasteChord.h"

namespace veska {

// Carries one take's final text into the focused field of the front application: reads the focus (asking a
// Chromium-family or Electron application for its tree on the way), classifies it against the application that
// was in front at take start, decides the route and the blind-paste verdict, logs the decision, waits for the
// paragraph text where the destination takes several lines, inserts (accessibility set with verification, paste,
// or blind paste into the front application) and logs the outcome. A terminal in front (TerminalPaste) gets the
// text by its own paste chord whatever its focus reads as, so that it never receives Ctrl+V.
//
// Thread: the awaiting coroutine's executor, the one its objects belong to (FieldInsertion runs it on the
// accessibility thread's). Errors: none; everything is reported through the result and the log lines.
// Ownership: refers to the coordinator's long-lived objects, which must outlive the run.
class FinalInsertionRun {
public:
    struct Result {
        FinalRoute route = FinalRoute::bubble;
        FocusRouting::BlindPaste blind = FocusRouting::BlindPaste::notBubbleRoute;
        std::optional<std::string> role;
        // The terminal's paste chord when the focus is in a terminal (the route is then insert).
        std::optional<PasteChord> terminal;
        std::optional<ParaPick> pick;
        std::optional<InsertOutcome> outcome;
    };

    FinalInsertionRun(ChromeAccessibility& chromeAX, TextInserter& inserter, ParaPicker& para,
                      FrontmostApplicationProbe& frontmost, std::function<void(const std::string&)> log)
        : chromeAX_(chromeAX), inserter_(inserter), para_(para), frontmost_(frontmost), log_(std::move(log)) {}

    // `current`: whether the take is still the one the bubble shows; asked once, before the paragraph wait.
    Awaitable<Result> run(std::string text, std::vector<std::vector<std::int64_t>> uncertain, TakeOrigin origin,
                          std::optional<std::int32_t> takeStartPid, std::function<bool()> current);

private:
    // The terminal's way: its chord, a flat text, no accessibility set.
    Awaitable<Result> intoTerminal(Result result, std::string text, std::vector<std::vector<std::int64_t>> uncertain,
                                   FocusInfo focus, std::int32_t frontPid, std::optional<std::string> applicationId,
                                   std::function<bool()> current);
    void logInsert(const InsertOutcome& outcome, const std::optional<std::string>& applicationId,
                   const std::string& text);

    ChromeAccessibility& chromeAX_;
    TextInserter& inserter_;
    ParaPicker& para_;
    FrontmostApplicationProbe& frontmost_;
    std::function<void(const std::string&)> log_;
};

}  // namespace veska
