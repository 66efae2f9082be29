#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veska {

// Every sentence, label and button title the application shows, named by case. English only and compiled in:
// there is no lookup file to go missing. The raw value of a case (UiStrings::rawValue) is its name.
enum class UiString : std::uint8_t {
    copied,
    clickToCopy,
    close,
    startDictation,
    stopDictation,
    quitVeska,
    statusReady,
    statusStarting,
    statusRecording,
    statusQueuedPosition,
    statusReconnecting,
    statusFinishing,
    statusSaveFailed,
    noText,
    waitingOffline,
    waitingBusy,
    retryingBusy,
    retryingUnavailable,
    failedRetryable,
    noTextRetryable,
    failedNotSaved,
    micAccessOff,
    retry,
    retryNow,
    discard,
    discardAndStartNew,
    tooLongCap,
    tooLongFailed,
    terminalFailed,
    forbiddenOriginTitle,
    forbiddenOriginApp,
    updateNeeded,
    getUpdate,
    resetPermissions,
    resetPermissionsTitle,
    resetPermissionsBody,
    resetPermissionsConfirm,
    resetPermissionsFailed,
    copyLog,
    appTitle,
    micTooltip,
    shortcutHintFn,
    shortcutHintNoFn,
    statusTranscribed,
    actionDictations,
    actionSettings,
    actionCopy,
    historyEmpty,
    historyUncertain,
    settingsTitle,
    sectionPermissions,
    permMicrophone,
    permAccessibility,
    permInputMonitoring,
    permGranted,
    permNeeded,
    permMicrophoneWhy,
    permAccessibilityWhy,
    permInputMonitoringWhy,
    settingsShortcut,
    shortcutKindCombo,
    shortcutKindFn,
    shortcutKindCtrlOpt,
    shortcutKindOff,
    shortcutComboHint,
    shortcutOffHint,
    shortcutChange,
    shortcutRecording,
    shortcutNeedsModifier,
    shortcutReserved,
    shortcutTaken,
    sectionInsert,
    insertToggle,
    insertHelp,
    settingsLangs,
    settingsLangsHelp,
    langsAuto,
    sectionPrivacy,
    storageLabel,
    storageKeepNothing,
    storageKeepTextOnly,
    storageKeepTextAndAudio,
    storageDeleteTitle,
    storageDeleteAllBody,
    storageDeleteAudioBody,
    storageDeleteNow,
    cancel,
    exportLog,
    privacyNote,
    deleteAllRecordings,
    deleteEntry,
    settingsLogin,
    showMicOnScreen,
    touchBarButton,
    showMicAlwaysNote,
    integrationsSection,
    hubToggle,
    hubHint,
    wordToggle,
    wordMarkToggle,
    wordBusy,
    wordMayAlsoBeInWord,
    wordOtherWindow,
    wordCheck,
    wordAutomationHint,
    sectionAdvanced,
    serverLabel,
    footerServer,
};

// Whether takes travel to the server over TLS (wss://, https://) or in the clear (ws://).
enum class WireSecurity : std::uint8_t { encrypted, unencrypted };

// The words behind each UiString. Pure and thread-safe; the table is built once, on first use.
struct UiStrings {
    static constexpr std::size_t count = static_cast<std::size_t>(UiString::footerServer) + 1;

    // Every case in declaration order, copied first and footerServer last.
    static const std::array<UiString, count>& allCases();

    // The case name, e.g. "statusReady".
    static std::string_view rawValue(UiString string);
    // Exact, case-sensitive match of a case name; a text (such as "Retry") names no case.
    static std::optional<UiString> fromRawValue(std::string_view rawValue);

    // The text with its "{n}" placeholder, if any, left in. footerServer names the host of the built-in
    // service origin, never the server the user chose.
    static const std::string& templateText(UiString string);
    // The server footer for the server takes really go to: "Server: <host> · encrypted" or "· not encrypted",
    // then the rest of footerServer's text.
    static std::string footerFor(std::string_view host, WireSecurity security);
    // The same text; meant for cases without a placeholder.
    static const std::string& text(UiString string);

    // The template with every "{n}" replaced by n in decimal (a minus sign when negative, no grouping).
    static std::string format(UiString string, std::int64_t n);
    // The template with every "{n}" replaced by secondsText(milliseconds).
    static std::string formatSeconds(UiString string, std::uint64_t milliseconds);

    // A duration as seconds with one decimal, tenths rounded half up: 1249 ms gives "1.2", 1250 ms "1.3",
    // 950 ms "1.0". Integer arithmetic only, so the process locale never changes the decimal point.
    static std::string secondsText(std::uint64_t milliseconds);
};

}  // namespace veska
