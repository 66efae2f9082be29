/*
 * Holds the fixed English interface texts and fills in their numbers. A compile-time table pairs
 * each UiString with its raw name and its text, and a static assertion ties row order to
 * enumerator values, so a lookup is plain indexing. On first use a second, run-time set of tables
 * is built from it, with owned strings, a map from name back to UiString, and the server footer
 * completed with the built-in host. Plain lookups return references into those tables, while the
 * formatting functions replace the {n} placeholder in a copy. After that first build nothing here
 * changes, so the references stay good.
 */
#include "VeskaUiModel/Text/UiString.h"

#include <charconv>
#include <unordered_map>

#include "VeskaCore/Model/VeskaEndpoints.h"
#include "VeskaCore/Support/Saturating.h"

namespace veska {
namespace {

// One table row. Both views point at string literals, which live as long as the program; rawValue
// and the keys of the name map rely on that.
struct UiStringRow {
    UiString string;
    std::string_view name;
    std::string_view text;
};

// footerServer's text is built around the built-in host at run time; its row holds the part before the host.
constexpr std::string_view kFooterEncrypted = " · encrypted";
// Chosen by footerFor when the connection is not encrypted; the prepared footer in UiStringTables
// uses the encrypted wording.
constexpr std::string_view kFooterNotEncrypted = " · not encrypted";
// Ends every footer. Like the two parts above it starts with its own space and dot, so the parts
// are joined without adding a separator.
constexpr std::string_view kFooterServerTail = " · no accounts · text stays on this device";

// The position of a row is its key: row i must belong to the UiString whose value is i, so a new
// string needs its row at the same place as its enumerator. {n} is filled in by format or
// formatSeconds; any other placeholder, such as {reason}, passes through both unchanged and is
// left to the caller. The doubled braces are for the array and for the C array inside it.
constexpr std::array<UiStringRow, UiStrings::count> kUiStringRows{{
    {UiString::copied, "copied", "Copied"},
    {UiString::clickToCopy, "clickToCopy", "Click to copy"},
    {UiString::close, "close", "Close"},
    {UiString::startDictation, "startDictation", "Start dictation"},
    {UiString::stopDictation, "stopDictation", "Stop dictation"},
    {UiString::quitVeska, "quitVeska", "Quit Veska"},
    {UiString::statusReady, "statusReady", "Ready to dictate"},
    {UiString::statusStarting, "statusStarting", "Starting mic… please wait"},
    {UiString::statusRecording, "statusRecording", "Recording — speak now"},
    {UiString::statusQueuedPosition, "statusQueuedPosition",
     "Server busy — transcription will be ready shortly (#{n} in line)"},
    {UiString::statusReconnecting, "statusReconnecting",
     "Recording — keep talking · reconnecting… (attempt {n}) · audio safe"},
    {UiString::statusFinishing, "statusFinishing", "Finishing transcription…"},
    {UiString::statusSaveFailed, "statusSaveFailed", "Can't save settings and history: {reason}"},
    {UiString::noText, "noText", "No text came back"},
    {UiString::waitingOffline, "waitingOffline", "Server unreachable — your recording is saved on this device"},
    {UiString::waitingBusy, "waitingBusy", "Server busy — your recording is saved on this device"},
    {UiString::retryingBusy, "retryingBusy", "Server busy — your recording is saved · retrying in {n} s"},
    {UiString::retryingUnavailable, "retryingUnavailable",
     "Transcription unavailable — your recording is saved · retrying in {n} s"},
    {UiString::failedRetryable, "failedRetryable", "Something went wrong — your recording is saved"},
    {UiString::noTextRetryable, "noTextRetryable", "No text came back — your recording is saved"},
    {UiString::failedNotSaved, "failedNotSaved", "Something went wrong — your recording couldn't be saved"},
    {UiString::micAccessOff, "micAccessOff", "Microphone access is turned off — no sound server answers"},
    {UiString::retry, "retry", "Retry"},
    {UiString::retryNow, "retryNow", "Retry now"},
    {UiString::discard, "discard", "Discard"},
    {UiString::discardAndStartNew, "discardAndStartNew", "Discard and start new"},
    {UiString::tooLongCap, "tooLongCap", "Dictation limit reached (10 min) — transcribing recorded speech"},
    {UiString::tooLongFailed, "tooLongFailed", "This take went over the 10-minute limit and couldn't be transcribed."},
    {UiString::terminalFailed, "terminalFailed",
     "Something went wrong and this take couldn't be transcribed. Discard it and try again."},
    {UiString::forbiddenOriginTitle, "forbiddenOriginTitle", "Veska can't connect"},
    {UiString::forbiddenOriginApp, "forbiddenOriginApp",
     "Veska can't connect from this app. Update Veska; if this keeps happening, contact support."},
    {UiString::updateNeeded, "updateNeeded", "Veska needs an update to keep working"},
    {UiString::getUpdate, "getUpdate", "Get the update"},
    {UiString::resetPermissions, "resetPermissions", "Reset permissions…"},
    {UiString::resetPermissionsTitle, "resetPermissionsTitle", "Reset Veska's permissions?"},
    {UiString::resetPermissionsBody, "resetPermissionsBody",
     "Veska will lose access to the microphone, the accessibility bus and the global shortcut keys, and will "
     "quit. The next time you open it, Veska asks again."},
    {UiString::resetPermissionsConfirm, "resetPermissionsConfirm", "Reset"},
    {UiString::resetPermissionsFailed, "resetPermissionsFailed",
     "Couldn't reset everything. This desktop keeps no permission records for Veska."},
    {UiString::copyLog, "copyLog", "Copy log"},
    {UiString::appTitle, "appTitle", "Veska"},
    {UiString::micTooltip, "micTooltip", "Click to dictate"},
    {UiString::shortcutHintFn, "shortcutHintFn", "Hold Fn to dictate · Fn+Space hands-free"},
    {UiString::shortcutHintNoFn, "shortcutHintNoFn", "Hold Ctrl+Alt / hands-free Ctrl+Alt+Space."},
    {UiString::statusTranscribed, "statusTranscribed", "Transcribed · {n} s"},
    {UiString::actionDictations, "actionDictations", "Veska · dictations"},
    {UiString::actionSettings, "actionSettings", "Settings…"},
    {UiString::actionCopy, "actionCopy", "Copy"},
    {UiString::historyEmpty, "historyEmpty", "No dictations yet"},
    {UiString::historyUncertain, "historyUncertain", "{n} uncertain"},
    {UiString::settingsTitle, "settingsTitle", "Settings"},
    {UiString::sectionPermissions, "sectionPermissions", "Permissions"},
    {UiString::permMicrophone, "permMicrophone", "Microphone"},
    {UiString::permAccessibility, "permAccessibility", "Accessibility bus"},
    {UiString::permInputMonitoring, "permInputMonitoring", "Global shortcut keys"},
    {UiString::permGranted, "permGranted", "Available"},
    {UiString::permNeeded, "permNeeded", "Turn On"},
    {UiString::permMicrophoneWhy, "permMicrophoneWhy", "Required to record your voice."},
    {UiString::permAccessibilityWhy, "permAccessibilityWhy",
     "Required to insert transcribed text directly into other applications."},
    {UiString::permInputMonitoringWhy, "permInputMonitoringWhy", "Required only for the Hold Ctrl+Alt shortcut"},
    {UiString::settingsShortcut, "settingsShortcut", "Global shortcut"},
    {UiString::shortcutKindCombo, "shortcutKindCombo", "Key combination"},
    {UiString::shortcutKindFn, "shortcutKindFn", "Hold Fn"},
    {UiString::shortcutKindCtrlOpt, "shortcutKindCtrlOpt", "Hold Ctrl+Alt"},
    {UiString::shortcutKindOff, "shortcutKindOff", "Off"},
    {UiString::shortcutComboHint, "shortcutComboHint", "Press to start, press again to stop · hold it to talk"},
    {UiString::shortcutOffHint, "shortcutOffHint", "No shortcut: use the mic."},
    {UiString::shortcutChange, "shortcutChange", "Change…"},
    {UiString::shortcutRecording, "shortcutRecording", "Type the new shortcut · Esc to cancel"},
    {UiString::shortcutNeedsModifier, "shortcutNeedsModifier", "Use Ctrl, Alt or Super with a key."},
    {UiString::shortcutReserved, "shortcutReserved", "The desktop uses that shortcut. Pick another."},
    {UiString::shortcutTaken, "shortcutTaken", "That shortcut couldn't be registered. Pick another."},
    {UiString::sectionInsert, "sectionInsert", "Insertion"},
    {UiString::insertToggle, "insertToggle", "Type the text into the field you're working in"},
    {UiString::insertHelp, "insertHelp",
     "When no text field has focus, the text waits in the bubble — click it to copy."},
    {UiString::settingsLangs, "settingsLangs", "Languages"},
    {UiString::settingsLangsHelp, "settingsLangsHelp", "Pick up to three languages for automatic detection"},
    {UiString::langsAuto, "langsAuto", "None picked: the server's default"},
    {UiString::sectionPrivacy, "sectionPrivacy", "Privacy & network"},
    {UiString::storageLabel, "storageLabel", "Keep on this device"},
    {UiString::storageKeepNothing, "storageKeepNothing", "Keep nothing"},
    {UiString::storageKeepTextOnly, "storageKeepTextOnly", "Keep text only"},
    {UiString::storageKeepTextAndAudio, "storageKeepTextAndAudio", "Keep text and audio"},
    {UiString::storageDeleteTitle, "storageDeleteTitle", "Delete existing now?"},
    {UiString::storageDeleteAllBody, "storageDeleteAllBody",
     "Your dictation log and any saved recordings on this device are deleted now."},
    {UiString::storageDeleteAudioBody, "storageDeleteAudioBody",
     "Saved recordings on this device are deleted now. Your dictation log stays."},
    {UiString::storageDeleteNow, "storageDeleteNow", "Delete now"},
    {UiString::cancel, "cancel", "Cancel"},
    {UiString::exportLog, "exportLog", "Export…"},
    {UiString::privacyNote, "privacyNote",
     "Recordings stay on this device only. They are never uploaded except to transcribe them."},
    {UiString::deleteAllRecordings, "deleteAllRecordings", "Delete all recordings"},
    {UiString::deleteEntry, "deleteEntry", "Delete"},
    {UiString::settingsLogin, "settingsLogin", "Start Veska when you sign in"},
    {UiString::showMicOnScreen, "showMicOnScreen", "Show the mic on screen"},
    {UiString::touchBarButton, "touchBarButton", "Show Veska in the touch strip"},
    {UiString::showMicAlwaysNote, "showMicAlwaysNote", "There is no touch strip here, so the mic always shows."},
    {UiString::integrationsSection, "integrationsSection", "Integrations"},
    {UiString::hubToggle, "hubToggle", "Insert into Google Docs"},
    {UiString::hubHint, "hubHint",
     "Veska records here, and the Veska extension in Google Docs puts the text into your document with the "
     "document's formatting. Off: Veska types the text as before."},
    {UiString::wordToggle, "wordToggle", "Insert into Word directly"},
    {UiString::wordMarkToggle, "wordMarkToggle", "Mark uncertain words in Word"},
    {UiString::wordBusy, "wordBusy", "Word is busy…"},
    {UiString::wordMayAlsoBeInWord, "wordMayAlsoBeInWord", "It may also have gone into Word."},
    {UiString::wordOtherWindow, "wordOtherWindow", "It may have gone into another Word window."},
    {UiString::wordCheck, "wordCheck", "Check Word: the text may differ."},
    {UiString::wordAutomationHint, "wordAutomationHint", "Word refused to let Veska put the text in."},
    {UiString::sectionAdvanced, "sectionAdvanced", "Advanced"},
    {UiString::serverLabel, "serverLabel", "Dictation server URL"},
    {UiString::footerServer, "footerServer", "Server: "},
}};

// Compares each row's enumerator value with its index. If the rows of clickToCopy and close
// changed places, index 1 would hold value 2 and the result would be false. A row left out at the
// end is caught as well: its slot is value-initialised to enumerator value 0, which does not match
// an index above 0. Too many rows already fail to compile, because the array's size is fixed.
constexpr bool rowsFollowDeclarationOrder() {
    for (std::size_t index = 0; index < kUiStringRows.size(); ++index) {
        if (static_cast<std::size_t>(kUiStringRows[index].string) != index) {
            return false;
        }
    }
    return true;
}
// Turns a misplaced or forgotten row into a build error; without it the wrong text would appear
// with no sign of trouble.
static_assert(rowsFollowDeclarationOrder(), "every UiString needs its row, in declaration order");

// Indexes without a bounds check, so the argument must be a real enumerator and not a number cast
// to UiString.
const UiStringRow& rowOf(UiString string) { return kUiStringRows[static_cast<std::size_t>(string)]; }

// Host shown in the prepared footer. If the built-in URL yields no host, the result is an empty
// string rather than an error, so building the tables does not depend on it.
std::string builtInServerHost() {
    const std::optional<std::string> host = VeskaEndpoints::defaultBaseURL().hostWithoutBrackets();
    return host.value_or(std::string());
}

// Run-time companion of the constexpr table. The texts are owned strings because one of them is
// completed at run time and because callers receive references to std::string. The map's keys are
// not copies: they view the names in the constexpr rows, so it must only ever be filled from text
// with static lifetime.
struct UiStringTables {
    std::array<std::string, UiStrings::count> texts;
    std::unordered_map<std::string_view, UiString> byName;

    // Copies every row, then finishes the footer. If two rows had the same name, emplace would
    // keep the first and the later one could not be found by name.
    UiStringTables() {
        for (const UiStringRow& row : kUiStringRows) {
            texts[static_cast<std::size_t>(row.string)] = std::string(row.text);
            byName.emplace(row.name, row.string);
        }
        // Has to follow the loop, which puts the leading "Server: " in place; run earlier, these
        // additions would be overwritten by the row's text. With a host h the result reads
        // "Server: h · encrypted · no accounts · text stays on this device".
        std::string& footer = texts[static_cast<std::size_t>(UiString::footerServer)];
        footer += builtInServerHost();
        footer += kFooterEncrypted;
        footer += kFooterServerTail;
    }
};

const UiStringTables& uiStringTables() {
    // Built by the first caller, and the language guarantees that threads arriving at the same
    // time wait for that one construction. The object is const from then on, so later reads need
    // no lock.
    static const UiStringTables tables;
    return tables;
}

// Returns the template with each {n} replaced by the value: "Transcribed · {n} s" with "1.3" gives
// "Transcribed · 1.3 s". A template without the placeholder comes back unchanged, so formatting a
// plain string does no harm to it.
std::string replacePlaceholder(std::string_view templateText, std::string_view value) {
    constexpr std::string_view kPlaceholder = "{n}";
    std::string out;
    // Enough room for a template with one placeholder; with more of them the string may simply
    // grow.
    out.reserve(templateText.size() + value.size());
    std::size_t start = 0;
    // The search runs over the template and not over the output, so a value that itself contained
    // {n} would not be expanded again and the loop always moves forward.
    for (std::size_t found = templateText.find(kPlaceholder); found != std::string_view::npos;
         found = templateText.find(kPlaceholder, start)) {
        out.append(templateText.substr(start, found - start));
        out.append(value);
        // Continues behind the closing brace; resuming at the match itself would find the same
        // placeholder for ever.
        start = found + kPlaceholder.size();
    }
    // Adds what follows the last placeholder, or the whole template if there was none. When a
    // placeholder ends the text, `start` equals its length, which substr accepts and answers with
    // an empty view.
    out.append(templateText.substr(start));
    return out;
}

}  // namespace

// Lists the strings in declaration order, which the static assertion on the rows guarantees. The
// array is filled once, on the first call, and the returned reference stays valid afterwards.
const std::array<UiString, UiStrings::count>& UiStrings::allCases() {
    static const std::array<UiString, count> cases = [] {
        std::array<UiString, count> all{};
        for (std::size_t index = 0; index < count; ++index) {
            all[index] = kUiStringRows[index].string;
        }
        return all;
    }();
    return cases;
}

// The returned view points at a literal in the constexpr table, so it can be kept and does not
// trigger building the run-time tables.
std::string_view UiStrings::rawValue(UiString string) { return rowOf(string).name; }

// Inverse of rawValue. The match is exact, including case: "copied" finds UiString::copied, while
// "Copied", which is that row's display text, gives nullopt. Unknown names are an ordinary result,
// so stored or outside text can be passed in.
std::optional<UiString> UiStrings::fromRawValue(std::string_view rawValue) {
    const auto& byName = uiStringTables().byName;
    const auto found = byName.find(rawValue);
    if (found == byName.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Gives the text with any placeholder still in it. For footerServer this is the complete footer
// with the built-in host, whereas the constexpr row holds only the part before the host.
const std::string& UiStrings::templateText(UiString string) {
    return uiStringTables().texts[static_cast<std::size_t>(string)];
}

// Does no substitution, so a string that contains {n} would show it literally; those belong in
// format or formatSeconds.
const std::string& UiStrings::text(UiString string) { return templateText(string); }

// Footer for a host other than the prepared one. The host is inserted exactly as given.
std::string UiStrings::footerFor(std::string_view host, WireSecurity security) {
    // Starts from the constexpr row and not from templateText, whose footer already ends with the
    // built-in host and the tail; using that would show two hosts.
    std::string footer(rowOf(UiString::footerServer).text);
    footer += host;
    // Only the value `encrypted` earns the encrypted wording; whatever else WireSecurity may hold
    // is shown as not encrypted.
    footer += security == WireSecurity::encrypted ? kFooterEncrypted : kFooterNotEncrypted;
    footer += kFooterServerTail;
    return footer;
}

// Fills {n} with a whole number in plain decimal digits, without grouping and independent of the
// locale: retryingBusy with 5 ends in "retrying in 5 s".
std::string UiStrings::format(UiString string, std::int64_t n) {
    // The longest 64-bit value, the minimum, takes 20 characters with its sign, so the conversion
    // always fits and its error code need not be checked.
    std::array<char, 24> digits{};
    const auto converted = std::to_chars(digits.data(), digits.data() + digits.size(), n);
    // to_chars writes no terminating zero, so the length comes from its end pointer. The view into
    // the local buffer is only used during this call; the result owns its characters.
    return replacePlaceholder(templateText(string),
                              std::string_view(digits.data(), static_cast<std::size_t>(converted.ptr - digits.data())));
}

// Like format, but for a duration with one decimal: statusTranscribed with 1,250 ms gives
// "Transcribed · 1.3 s".
std::string UiStrings::formatSeconds(UiString string, std::uint64_t milliseconds) {
    return replacePlaceholder(templateText(string), secondsText(milliseconds));
}

// Rounds to the nearest tenth of a second, halves upward, in integer arithmetic. Adding 50 ms
// before dividing does the rounding: 1,249 becomes 1,299 and gives "1.2", 1,250 becomes 1,300 and
// gives "1.3", and 49 stays below 100 and gives "0.0".
std::string UiStrings::secondsText(std::uint64_t milliseconds) {
    // A duration within 50 ms of the top of the range saturates rather than wrapping to 0.0.
    const std::uint64_t rounded = saturating::add(milliseconds, 50);
    // Whole seconds come from the already rounded value, so a carry reaches them: 59,950 ms
    // becomes 60,000 and reads "60.0", not "59.10".
    std::string out = std::to_string(rounded / 1000);
    out.push_back('.');
    // The remainder leaves a single digit from 0 to 9, so adding it to '0' gives exactly one
    // character; for 1,300 it is 13 % 10 = 3.
    out.push_back(static_cast<char>('0' + (rounded / 100) % 10));
    return out;
}

}  // namespace veska
