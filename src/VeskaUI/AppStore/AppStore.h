#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeskaCore/Model/ApiInfo.h"
#include "VeskaCore/Support/Url.h"
#include "VeskaCore/Support/Uuid.h"
#include "VeskaUI/AppStore/AppActions.h"
#include "VeskaUI/AppStore/TextClipboard.h"
#include "VeskaUiModel/Defaults/KeyValueStore.h"
#include "VeskaUiModel/Dictation/DictationLog.h"
#include "VeskaUiModel/Settings/AppSettings.h"
#include "VeskaUiModel/Settings/DesktopOffers.h"
#include "VeskaUiModel/Settings/Permission.h"
#include "VeskaUiModel/Storage/StorageChange.h"

namespace veska {

// The application's one store of user-facing state: the settings and the dictation log (kept in the key-value
// store), the popover's status line, the values the shell publishes for the views, the pending confirmation of
// a stricter storage option, the copied mark of a log entry, and the shell's action callbacks.
//
// Every assignment of a published value emits willChange() first and then the value's own signal, also when
// the new value equals the old one. A settings assignment that changes a field is saved at once and then
// reported to onSettingsChanged(old, new); an equal one writes and reports nothing.
//
// A save that fails keeps what it would have written in memory (the published settings and log stay) and marks
// it unsaved: it is written again with the next save of either, and by itself every saveRetryInterval while
// unsaved. Until a write succeeds the status line reads "Can't save settings and history: <reason>"; each
// failed save asked for by a change logs one line (a retry that fails for the same reason logs none, whatever
// temporary file it tried), and the first success after a failure logs one too.
//
// Two programs of one user (on two displays) share the store: a save merges, under the store's lock, with what
// the other wrote since. Settings go member by member (what this program changed is its own), the log entry by
// entry (entries added or removed by either survive as such, and the merged log becomes this one's).
//
// GUI thread only. The key-value store and the clipboard must outlive the store. The scheduler runs the copied
// mark's later check and the save retries on the GUI thread.
class AppStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString statusLine READ statusLineText NOTIFY statusLineChanged)
    Q_PROPERTY(QString copiedEntryId READ copiedEntryIdText NOTIFY copiedEntryIdChanged)
    Q_PROPERTY(bool storagePending READ storagePending NOTIFY pendingStorageChanged)
    Q_PROPERTY(QStringList serverLanguages READ serverLanguagesList NOTIFY serverLanguagesChanged)
    Q_PROPERTY(bool touchBarAvailable READ touchBarAvailable NOTIFY touchBarAvailableChanged)
    Q_PROPERTY(bool shortcutTaken READ shortcutTaken NOTIFY shortcutTakenChanged)

public:
    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;
    using SettingsCallback = std::function<void(const AppSettings& old, const AppSettings& updated)>;
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using LogLine = std::function<void(std::string_view line)>;

    static constexpr std::chrono::milliseconds copiedMarkDuration{1200};
    static constexpr std::chrono::milliseconds saveRetryInterval{5000};

    // A timer of the toolkit's event loop.
    static Scheduler qtScheduler();

    // Loads the settings and the log. firstLaunchLanguages (none in test runs) replace the stored languages
    // only when the stored settings have no "languages" member at all; the settings are then saved at once.
    AppStore(KeyValueStore& defaults, std::optional<std::vector<std::string>> firstLaunchLanguages,
             TextClipboard& clipboard, Scheduler scheduler = qtScheduler(), LogLine log = {},
             Clock clock = &std::chrono::system_clock::now, QObject* parent = nullptr);

    const AppSettings& settings() const { return settings_; }
    void setSettings(AppSettings settings);
    // An in-place change of some fields, run through the same change step.
    void updateSettings(const std::function<void(AppSettings&)>& change);

    const DictationLog& log() const { return log_; }

    // The line the shell sets (ready, recording); the popover shows saveProblemLine() in its place while one
    // is set.
    const std::string& statusLine() const { return statusLine_; }
    void setStatusLine(std::string line);
    // "Can't save settings and history: <reason>" while the settings or the log are unsaved; none otherwise.
    const std::optional<std::string>& saveProblemLine() const { return saveProblemLine_; }
    const std::optional<Uuid>& copiedEntryID() const { return copiedEntryID_; }
    const std::optional<StorageChange>& pendingStorage() const { return pendingStorage_; }
    void setPendingStorage(std::optional<StorageChange> pending);
    const std::optional<std::string>& settingsScrollTarget() const { return settingsScrollTarget_; }
    void setSettingsScrollTarget(std::optional<std::string> target);
    const std::vector<std::string>& serverLanguages() const { return serverLanguages_; }
    void setServerLanguages(std::vector<std::string> languages);
    const std::optional<ApiInfo>& apiOutdated() const { return apiOutdated_; }
    void setApiOutdated(std::optional<ApiInfo> notice);
    const std::map<Permission, bool>& granted() const { return granted_; }
    void setGranted(std::map<Permission, bool> granted);
    // Permissions this desktop can never grant, with the text their rows show instead of the request. Emits
    // grantedChanged.
    const std::map<Permission, std::string>& ungrantable() const { return ungrantable_; }
    void setUngrantable(std::map<Permission, std::string> ungrantable);
    bool touchBarAvailable() const { return touchBarAvailable_; }
    void setTouchBarAvailable(bool available);
    bool shortcutTaken() const { return shortcutTaken_; }
    void setShortcutTaken(bool taken);
    // What this desktop can do (the platform's defaults until the shell publishes its own). Publishing offers
    // that exclude the stored shortcut replaces it with the default through the usual change step (saved and
    // reported), logs the note and keeps it as shortcutNote. Emits offersChanged.
    const DesktopOffers& offers() const { return offers_; }
    void setOffers(DesktopOffers offers);
    // The environment's server override, which wins over the settings' server. Emits offersChanged.
    const std::optional<Url>& serverOverride() const { return serverOverride_; }
    void setServerOverride(std::optional<Url> override);
    // A note about the shortcut the shell changed on its own, for the settings window; empty when none. Emits
    // shortcutTakenChanged: the window shows it where it shows a taken shortcut.
    const std::string& shortcutNote() const { return shortcutNote_; }
    void setShortcutNote(std::string note);

    // Installed once by the shell; views read it at use.
    AppActions actions;
    SettingsCallback onSettingsChanged;

    // When add() writes the log to disk: at once, or at the next writeLog() (or any save before it).
    enum class LogWrite : std::uint8_t { now, deferred };
    // Adds a delivered text under the current storage option, at once, and saves the log (also when nothing was
    // added), now or deferred.
    void add(DictationEntry entry, LogWrite write = LogWrite::now);
    // Writes the log if a deferred add left it unsaved.
    void writeLog();
    // A looser or equal option applies at once; a stricter one waits in pendingStorage for confirmStorage().
    void pickStorage(StorageOption option);
    // Applies the pending stricter option: the log is cleared and saved first when it goes, then the recordings
    // are deleted through the actions, then the option is saved. Nothing happens when nothing is pending.
    void confirmStorage();
    void cancelStorage();
    void remove(const DictationEntry& entry);
    // Puts the entry's text on the clipboard and marks it copied for copiedMarkDuration (unless another copy
    // moves the mark first).
    void copy(const DictationEntry& entry);

    QString statusLineText() const { return QString::fromStdString(saveProblemLine_.value_or(statusLine_)); }
    QString copiedEntryIdText() const;
    bool storagePending() const { return pendingStorage_.has_value(); }
    QStringList serverLanguagesList() const;

signals:
    void willChange();
    void settingsChanged();
    void logChanged();
    void statusLineChanged();
    void copiedEntryIdChanged();
    void pendingStorageChanged();
    void settingsScrollTargetChanged();
    void serverLanguagesChanged();
    void apiOutdatedChanged();
    void grantedChanged();
    void touchBarAvailableChanged();
    void shortcutTakenChanged();
    void offersChanged();

private:
    // Whether a save was asked for by a change or is a retry of one that failed.
    enum class SaveAttempt { requested, retry };

    static bool savedSettingsHaveLanguages(const KeyValueStore& defaults);
    void saveSettings();
    void saveLog();
    // Writes whatever is unsaved and publishes the outcome (status line, log line, next retry).
    void persist(SaveAttempt attempt);
    void scheduleSaveRetry();
    void setSaveProblemLine(std::optional<std::string> line);
    void setLog(DictationLog log);
    void setCopiedEntryID(std::optional<Uuid> id);

    KeyValueStore& defaults_;
    TextClipboard& clipboard_;
    Scheduler scheduler_;
    LogLine logLine_;
    Clock clock_;

    AppSettings settings_;
    DictationLog log_;
    std::string statusLine_;
    bool settingsUnsaved_ = false;
    bool logUnsaved_ = false;
    bool saveRetryScheduled_ = false;
    std::optional<std::string> saveProblemLine_;
    // The kind of failure last logged (saveFailureKind), so that retries failing the same way stay quiet.
    std::optional<std::string> loggedSaveFailure_;
    // The settings and the log as this program last loaded or saved them: the base against which its own changes
    // are told from another program's when a save merges.
    std::optional<std::string> storedSettings_;
    DictationLog storedLog_;
    std::optional<Uuid> copiedEntryID_;
    std::optional<StorageChange> pendingStorage_;
    std::optional<std::string> settingsScrollTarget_;
    std::vector<std::string> serverLanguages_;
    std::optional<ApiInfo> apiOutdated_;
    std::map<Permission, bool> granted_;
    std::map<Permission, std::string> ungrantable_;
    bool touchBarAvailable_ = false;
    bool shortcutTaken_ = false;
    DesktopOffers offers_;
    std::optional<Url> serverOverride_;
    std::string shortcutNote_;
};

}  // namespace veska
