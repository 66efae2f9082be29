/*
 * Checks how PanelInvariants::violations turns a PanelFacts value into a list of messages, which
 * is empty when no rule is broken. The tests start from the facts of a panel that keeps the rules,
 * spoil some of them and compare the whole list, so a missing, extra, repeated or misplaced
 * message fails. The facts are plain values set by hand, so no window is opened.
 */
#include "VeskaUI/Panel/PanelInvariants.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace veska {
namespace {

// Sets only the facts that must be true. inputHint, transient and takeFocus stay at their
// defaults, which must count as sound: the rows that set them to true expect a message.
PanelFacts soundPanel() {
    PanelFacts facts;
    facts.doesNotAcceptFocus = true;
    facts.frameless = true;
    facts.staysOnTop = true;
    facts.toolWindow = true;
    facts.hasContent = true;
    facts.contentTakesFirstClick = true;
    PanelWindowFacts window;
    window.sticky = true;
    window.above = true;
    window.skipTaskbar = true;
    window.skipPager = true;
    window.utilityType = true;
    facts.window = window;
    return facts;
}

TEST(PanelInvariantsTest, EachBrokenRuleGivesItsMessageInRuleOrder) {
    // The baseline comes first: a message from the untouched facts would turn up in the rows below
    // as well.
    EXPECT_EQ(PanelInvariants::violations(soundPanel()), std::vector<std::string>{});
    struct Row {
        std::function<void(PanelFacts&)> breakIt;
        std::vector<std::string> messages;
    };
    // Two rows with the same message break one rule from its two sides, the toolkit's facts and
    // the window's own. Rows that reach through f.window need it to be set, as soundPanel does.
    const std::vector<Row> rows{
        {[](PanelFacts& f) { f.doesNotAcceptFocus = false; }, {"window accepts the keyboard focus"}},
        {[](PanelFacts& f) { f.window->inputHint = true; }, {"window accepts the keyboard focus"}},
        {[](PanelFacts& f) { f.frameless = false; }, {"window is decorated, not frameless"}},
        {[](PanelFacts& f) { f.staysOnTop = false; }, {"window does not stay on top"}},
        {[](PanelFacts& f) { f.window->above = false; }, {"window does not stay on top"}},
        {[](PanelFacts& f) { f.window->sticky = false; }, {"window lacks sticky/skipTaskbar/skipPager"}},
        {[](PanelFacts& f) { f.window->skipPager = false; }, {"window lacks sticky/skipTaskbar/skipPager"}},
        {[](PanelFacts& f) { f.window->transient = true; }, {"window is transient for another window"}},
        {[](PanelFacts& f) { f.window->takeFocus = true; }, {"window offers WM_TAKE_FOCUS"}},
        {[](PanelFacts& f) { f.toolWindow = false; }, {"window is not a tool window"}},
        {[](PanelFacts& f) { f.window->utilityType = false; }, {"window type is not utility"}},
        {[](PanelFacts& f) { f.hasContent = false; }, {"content view refuses the first mouse"}},
        {[](PanelFacts& f) { f.contentTakesFirstClick = false; }, {"content view refuses the first mouse"}},
        {[](PanelFacts& f) {
             // Two rules broken at once give two messages, the focus one first, whichever fact was
             // changed first.
             f.frameless = false;
             f.doesNotAcceptFocus = false;
         },
         {"window accepts the keyboard focus", "window is decorated, not frameless"}},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A new copy for each row, so that one row's damage does not carry over into the next.
        PanelFacts facts = soundPanel();
        rows[i].breakIt(facts);
        EXPECT_EQ(PanelInvariants::violations(facts), rows[i].messages) << "row " << i;
    }
}

TEST(PanelInvariantsTest, WithoutAWindowSystemOnlyTheToolkitRulesApply) {
    PanelFacts facts = soundPanel();
    // With the optional empty there are no window facts to judge, and their absence must not count
    // as a violation.
    facts.window.reset();
    EXPECT_EQ(PanelInvariants::violations(facts), std::vector<std::string>{});
    // A toolkit rule still reports without the window facts.
    facts.toolWindow = false;
    EXPECT_EQ(PanelInvariants::violations(facts), std::vector<std::string>{"window is not a tool window"});
}

}  // namespace
}  // namespace veska
