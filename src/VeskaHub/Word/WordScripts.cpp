/*
 * Generates the AppleScript programs that insert a text, read it again later and name the active
 * document. Texts and ids are written in as literals, while positions in the insert script are
 * computed at run time from the selection Word reports. The three programs share one docId
 * handler, so ids compared between them follow the same rule. The insert and reread programs
 * return tab-separated replies whose field order must match WordInsertReply::parse and
 * WordReread::parse.
 */
#include "VeskaHub/Word/WordScripts.h"

#include <vector>

#include "VeskaHub/Word/WordReplyFields.h"

namespace veska {
namespace word_scripts_detail {

// Collects script lines with their indentation; the separator goes before a line, not after it, so
// the last line stays without one.
class ScriptLines {
public:
    ScriptLines& line(int spaces, std::string_view text) {
        // The count covers a first line that is empty: text_ is then still empty, yet the second
        // line needs its line feed.
        if (!text_.empty() || lineCount_ > 0) {
            text_ += '\n';
        }
        text_.append(static_cast<std::size_t>(spaces), ' ');
        text_ += text;
        ++lineCount_;
        return *this;
    }
    // The handler that names a document: its full name when it has a path, else its name.
    ScriptLines& docIdHandler() {
        // The try block lets a document whose path can't be read keep fp empty, so it is named by
        // its name alone.
        return line(0, "on docId(d)")
            .line(2, "tell application \"Microsoft Word\"")
            .line(4, "set fp to \"\"")
            .line(4, "try")
            .line(6, "set fp to path of d")
            .line(4, "end try")
            .line(4, "if fp is \"\" then return name of d")
            .line(4, "return full name of d")
            .line(2, "end tell")
            .line(0, "end docId");
    }
    // Callable only on an rvalue, because it moves the text out and leaves the builder spent.
    std::string take() && { return std::move(text_); }

private:
    std::string text_;
    int lineCount_ = 0;
};

std::string number(std::int64_t value) { return std::to_string(value); }

}  // namespace word_scripts_detail

int WordScripts::timeoutSeconds(std::int64_t length) {
    const std::int64_t units = length < 0 ? 0 : length;
    // Past 9,000 units the cap applies, so larger lengths need no arithmetic that could overflow.
    if (units > 9333) {
        return 30;
    }
    // Integer division rounded up: 1,000 units give 3 blocks and 5 s, 1 unit gives 1 block and 3
    // s, and an empty text gives 2 s.
    const std::int64_t blocks = (3 * units + 999) / 1000;
    return blocks < 28 ? static_cast<int>(blocks) + 2 : 30;
}

// The order of the steps carries the meaning of the reply. The document id is checked first, then
// PRE is logged, then errStage becomes "ins", and only then does Word change. Logging PRE or
// setting the stage after the change would let a failed insert be judged as not sent. A selection
// is replaced and the caret then placed at p0 + n; without a selection the text is typed at the
// caret. "considering case" is needed because AppleScript otherwise ignores case when comparing
// strings.
std::string WordScripts::insert(const WordText& text, std::string_view document) {
    const std::int64_t n = text.length();
    word_scripts_detail::ScriptLines script;
    script.line(0, "on run")
        .line(2, "set tx to " + AppleScriptText::fragment(text.text))
        .line(2, "set dn to " + AppleScriptText::fragment(document))
        .line(2, "set n to " + word_scripts_detail::number(n))
        .line(2, "set errStage to \"pre\"")
        .line(2, "set k1 to -1")
        .line(2, "set c1 to -1")
        .line(2, "set got to \"\"")
        .line(2, "try")
        .line(4, "with timeout of " + std::to_string(timeoutSeconds(n)) + " seconds")
        .line(6, "tell application \"Microsoft Word\"")
        .line(8, "set fid to my docId(active document)")
        .line(8, "set k0 to end of content of text object of active document")
        .line(8, "set p0 to selection start of selection")
        .line(8, "set p1 to selection end of selection")
        .line(6, "end tell")
        .line(6, "considering case")
        .line(8, "set isTake to (fid is dn)")
        .line(6, "end considering")
        .line(6, "if not isTake then return \"GUARD\"")
        .line(6, "log \"PRE\" & tab & (k0 as text) & tab & (p0 as text) & tab & ((p1 - p0) as text)")
        .line(6, "set errStage to \"ins\"")
        .line(6, "tell application \"Microsoft Word\"")
        .line(8, "if p1 > p0 then")
        .line(10, "set content of text object of selection to tx")
        .line(10, "set errStage to \"post\"")
        .line(10, "select (create range active document start (p0 + n) end (p0 + n))")
        .line(8, "else")
        .line(10, "type text selection text tx")
        .line(10, "set errStage to \"post\"")
        .line(8, "end if");
    if (text.highlights.empty()) {
        // A blank line takes the place of the highlight statements when there are none.
        script.line(0, "");
    }
    // Offsets are relative to the text and p0 is known only when the script runs, so the script
    // does the addition: {6, 11} with p0 = 40 colours 46 to 51. An error here is reported with
    // stage "post", so the outcome is unknown although the text may already be in place.
    for (const auto& range : text.highlights) {
        script.line(8, "set highlight color index of (create range active document start (p0 + " +
                           word_scripts_detail::number(range[0]) + ") end (p0 + " +
                           word_scripts_detail::number(range[1]) + ")) to yellow");
    }
    // The read-back follows the highlighting and takes n characters from p0, the same span the
    // insert should have filled. The comparison with tx respects case, so a change of capitals
    // alone makes "same" false.
    script.line(8, "set k1 to end of content of text object of active document")
        .line(8, "set got to content of (create range active document start p0 end (p0 + n))")
        .line(8, "set c1 to selection start of selection")
        .line(6, "end tell")
        .line(4, "end timeout")
        .line(2, "on error errText number errNum")
        .line(4, "return \"ERR\" & tab & errStage & tab & (errNum as text)")
        .line(2, "end try")
        .line(2, "considering case")
        .line(4, "set same to (got is tx)")
        .line(2, "end considering")
        .line(2, "return \"OK\" & tab & (k1 as text) & tab & (c1 as text) & tab & (same as text)")
        .line(0, "end run")
        .docIdHandler();
    // The cast is required because take() accepts only an rvalue.
    return std::move(script).take();
}

// Only reads, so it can be run repeatedly. It finds the document by id among the open ones, since
// it may no longer be in front, and reports separately whether it is active. No match returns an
// ERR reply, which is parsed as a failed reread. Its own 10 s timeout is shorter than
// rereadKillAfterSeconds, leaving time for an error reply before the kill.
std::string WordScripts::reread(const WordText& text, std::string_view document, std::int64_t p0) {
    // With p0 = 40 and 12 units the span ends at 52. If the document ends before that, the script
    // skips the read and "got" stays empty, so a non-empty text is reported as not the same.
    const std::int64_t end = WordReplyFields::saturatingSum(p0, text.length());
    word_scripts_detail::ScriptLines script;
    script.line(0, "on run")
        .line(2, "set tx to " + AppleScriptText::fragment(text.text))
        .line(2, "set dn to " + AppleScriptText::fragment(document))
        .line(2, "set got to \"\"")
        .line(2, "set ix to 0")
        .line(2, "try")
        .line(4, "with timeout of 10 seconds")
        .line(6, "tell application \"Microsoft Word\"")
        .line(8, "set fr to my docId(active document)")
        .line(8, "set dc to count of documents")
        .line(6, "end tell")
        .line(6, "-- Outside the tell: in it, `end` would be Word's range property.")
        .line(6, "set ids to {}")
        .line(6, "repeat with i from 1 to dc")
        .line(8, "tell application \"Microsoft Word\" to set dref to document i")
        .line(8, "set end of ids to docId(dref)")
        .line(6, "end repeat")
        .line(6, "considering case")
        .line(8, "set isfront to (fr is dn)")
        .line(8, "repeat with i from 1 to count of ids")
        .line(10, "if item i of ids is dn then")
        .line(12, "set ix to i")
        .line(12, "exit repeat")
        .line(10, "end if")
        .line(8, "end repeat")
        .line(6, "end considering")
        .line(6, "if ix is 0 then return \"ERR\" & tab & \"read\" & tab & \"-1728\"")
        .line(6, "tell application \"Microsoft Word\"")
        .line(8, "set kk to end of content of text object of document ix")
        .line(8, "if kk is greater than or equal to " + word_scripts_detail::number(end) + " then")
        .line(10, "set got to content of (create range document ix start " + word_scripts_detail::number(p0) + " end " +
                      word_scripts_detail::number(end) + ")")
        .line(8, "end if")
        .line(6, "end tell")
        .line(4, "end timeout")
        .line(2, "on error errText number errNum")
        .line(4, "return \"ERR\" & tab & \"read\" & tab & (errNum as text)")
        .line(2, "end try")
        .line(2, "considering case")
        .line(4, "set same to (got is tx)")
        .line(2, "end considering")
        .line(2, "return \"OK\" & tab & (kk as text) & tab & (same as text) & tab & (isfront as text)")
        .line(0, "end run")
        .docIdHandler();
    return std::move(script).take();
}

// There is no try block, so a Word error or the 1 s timeout ends the script with an error instead
// of a reply line.
const std::string& WordScripts::frontDocument() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::string script = [] {
        word_scripts_detail::ScriptLines lines;
        lines.line(0, "on run")
            .line(2, "with timeout of 1 second")
            .line(4, "tell application \"Microsoft Word\"")
            .line(6, "return my docId(active document)")
            .line(4, "end tell")
            .line(2, "end timeout")
            .line(0, "end run")
            .docIdHandler();
        return std::move(lines).take();
    }();
    return script;
}

}  // namespace veska
