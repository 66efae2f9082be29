#include "VeskaUI/AppStore/AppStore.h"

#include <QPointer>
#include <QTimer>

#include <cstring>
#include <utility>

#include "VeskaCore/Support/Json.h"
#include "VeskaUiModel/Dictation/DictationLogStorage.h"
#include "VeskaUiModel/Text/UiString.h"

namespace veska {

AppStore::Scheduler AppStore::qtScheduler() {
    return
        [](std::chrono::milliseconds delay, std::function<void()> work) { QTimer::singleShot(delay, std::move(work)); };
}

AppStore::AppStore(KeyValueStore& defaults, std::optional<std::vector<std::string>> firstLaunchLanguages,
                   TextClipboard& clipboard, Scheduler scheduler, LogLine log, Clock clock, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      clipboard_(clipboard),
      scheduler_(std::move(scheduler)),
      logLine_(std::move(log)),
      clock_(std::move(clock)),
      statusLine_(UiStrings::text(UiString::statusReady)) {
    AppSettings candidate;
    if (const auto stored = defaults_.data(AppSettings::defaultsKey)) {
        if (auto decoded = AppSettings::decode(*stored)) {
            candidate = std::move(*decoded);
        }
    }
    bool saveDue = false;
    if (firstLaunchLanguages && !savedSettingsHaveLanguages(defaults_)) {
        candidate.languages = std::move(*firstLaunchLanguages);
        saveDue = true;
    }
    settings_ = std::move(candidate);
    log_ = DictationLogStorage::load(defaults_, clock_(), logLine_);
    if (saveDue) {
        saveSettings();
    }
}

bool AppStore::savedSettingsHaveLanguages(const KeyValueStore& defaults) {
    const auto stored = defaults.data(AppSettings::defaultsKey);
    if (!stored) {
        return false;
    }
    const auto document = parseJson(*stored);
    // Any value counts, null and an empty list included: only a record from before the field existed (or no
    // record at all) takes the first-launch languages.
    return document && document->is_object() && document->contains("languages");
}

void AppStore::setSettings(AppSettings settings) {
    emit willChange();
    const AppSettings previous = std::exchange(settings_, std::move(settings));
    if (previous == settings_) {
        emit settingsChanged();
        return;
    }
    // A confirmation prepared for another storage option no longer says what a confirmation would delete.
    if (previous.storage != settings_.storage && pendingStorage_) {
        setPendingStorage(std::nullopt);
    }
    saveSettings();
    emit settingsChanged();
    if (onSettingsChanged) {
        onSettingsChanged(previous, settings_);
    }
}

void AppStore::updateSettings(const std::function<void(AppSettings&)>& change) {
    AppSettings updated = settings_;
    change(updated);
    setSettings(std::move(updated));
}

namespace app_store_detail {

// The part of a file error a person can act on: "Permission denied" of "rename /…/defaults.json: Permission
// denied". The whole message goes to the log.
std::string saveFailureReason(const FileError& error) {
    const std::size_t colon = error.message.rfind(": ");
    if (colon != std::string::npos && colon + 2 < error.message.size()) {
        return error.message.substr(colon + 2);
    }
    return error.message.empty() ? std::string(std::strerror(error.errorNumber)) : error.message;
}

std::string saveProblemText(const std::string& reason) {
    std::string text = UiStrings::templateText(UiString::statusSaveFailed);
    constexpr std::string_view placeholder = "{reason}";
    if (const std::size_t at = text.find(placeholder); at != std::string::npos) {
        text.replace(at, placeholder.size(), reason);
    }
    return text;
}

}  // namespace app_store_detail

void AppStore::saveSettings() {
    settingsUnsaved_ = true;
    persist(SaveAttempt::requested);
}

void AppStore::saveLog() {
    logUnsaved_ = true;
    persist(SaveAttempt::requested);
}

void AppStore::persist(SaveAttempt attempt) {
    std::optional<FileError> failure;
    if (settingsUnsaved_) {
        if (auto encoded = settings_.encode()) {
            if (Result<Ok, FileError> saved = defaults_.setData(AppSettings::defaultsKey, std::move(*encoded))) {
                settingsUnsaved_ = false;
            } else {
                failure = saved.error();
            }
        } else {
            // Nothing that could be written; the settings stay as they were stored.
            settingsUnsaved_ = false;
        }
    }
    if (logUnsaved_) {
        if (Result<Ok, FileError> saved = DictationLogStorage::save(defaults_, log_, clock_(), logLine_)) {
            logUnsaved_ = false;
        } else if (!failure) {
            failure = saved.error();
        }
    }
    if (failure) {
        const std::string reason = app_store_detail::saveFailureReason(*failure);
        if (logLine_ && (attempt == SaveAttempt::requested || loggedSaveFailure_ != failure->message)) {
            logLine_("settings and history not saved (kept in memory, written again at the next chance): " +
                     failure->message);
        }
        loggedSaveFailure_ = failure->message;
        setSaveProblemLine(app_store_detail::saveProblemText(reason));
        scheduleSaveRetry();
        return;
    }
    if (saveProblemLine_) {
        if (logLine_) {
            logLine_("settings and history saved again");
        }
        loggedSaveFailure_.reset();
        setSaveProblemLine(std::nullopt);
    }
}

void AppStore::scheduleSaveRetry() {
    if (saveRetryScheduled_) {
        return;
    }
    saveRetryScheduled_ = true;
    QPointer<AppStore> self(this);
    scheduler_(saveRetryInterval, [self] {
        if (!self) {
            return;
        }
        self->saveRetryScheduled_ = false;
        if (self->settingsUnsaved_ || self->logUnsaved_) {
            self->persist(SaveAttempt::retry);
        }
    });
}

void AppStore::setSaveProblemLine(std::optional<std::string> line) {
    if (line == saveProblemLine_) {
        return;
    }
    emit willChange();
    saveProblemLine_ = std::move(line);
    emit statusLineChanged();
}

void AppStore::setLog(DictationLog log) {
    emit willChange();
    log_ = std::move(log);
    emit logChanged();
}

void AppStore::add(DictationEntry entry, LogWrite write) {
    DictationLog updated = log_;
    updated.add(std::move(entry), settings_.storage);
    setLog(std::move(updated));
    if (write == LogWrite::now) {
        saveLog();
    } else {
        logUnsaved_ = true;
    }
}

void AppStore::writeLog() {
    if (logUnsaved_) {
        saveLog();
    }
}

void AppStore::remove(const DictationEntry& entry) {
    DictationLog updated = log_;
    updated.remove(entry.id);
    setLog(std::move(updated));
    saveLog();
}

void AppStore::pickStorage(StorageOption option) {
    StorageChange change = StorageChange::request(settings_.storage, option);
    if (change.is<StorageChange::Confirm>()) {
        setPendingStorage(std::move(change));
        return;
    }
    updateSettings([option](AppSettings& settings) { settings.storage = option; });
}

void AppStore::confirmStorage() {
    const auto* pending = pendingStorage_ ? pendingStorage_->as<StorageChange::Confirm>() : nullptr;
    if (pending == nullptr) {
        return;
    }
    const StorageChange::Confirm confirmed = *pending;
    setPendingStorage(std::nullopt);
    if (confirmed.deleting.log) {
        DictationLog cleared = log_;
        cleared.clear();
        setLog(std::move(cleared));
        saveLog();
    }
    if (confirmed.deleting.audio) {
        actions.deleteAllRecordings();
    }
    updateSettings([&](AppSettings& settings) { settings.storage = confirmed.to; });
}

void AppStore::cancelStorage() { setPendingStorage(std::nullopt); }

void AppStore::copy(const DictationEntry& entry) {
    clipboard_.writePlainText(entry.text);
    setCopiedEntryID(entry.id);
    QPointer<AppStore> self(this);
    const Uuid id = entry.id;
    scheduler_(copiedMarkDuration, [self, id] {
        // Only this copy's own mark goes; a later copy has moved it and keeps it.
        if (self && self->copiedEntryID_ == id) {
            self->setCopiedEntryID(std::nullopt);
        }
    });
}

void AppStore::setCopiedEntryID(std::optional<Uuid> id) {
    emit willChange();
    copiedEntryID_ = id;
    emit copiedEntryIdChanged();
}

void AppStore::setStatusLine(std::string line) {
    emit willChange();
    statusLine_ = std::move(line);
    emit statusLineChanged();
}

void AppStore::setPendingStorage(std::optional<StorageChange> pending) {
    emit willChange();
    pendingStorage_ = std::move(pending);
    emit pendingStorageChanged();
}

void AppStore::setSettingsScrollTarget(std::optional<std::string> target) {
    emit willChange();
    settingsScrollTarget_ = std::move(target);
    emit settingsScrollTargetChanged();
}

void AppStore::setServerLanguages(std::vector<std::string> languages) {
    emit willChange();
    serverLanguages_ = std::move(languages);
    emit serverLanguagesChanged();
}

void AppStore::setApiOutdated(std::optional<ApiInfo> notice) {
    emit willChange();
    apiOutdated_ = std::move(notice);
    emit apiOutdatedChanged();
}

void AppStore::setGranted(std::map<Permission, bool> granted) {
    emit willChange();
    granted_ = std::move(granted);
    emit grantedChanged();
}

void AppStore::setUngrantable(std::map<Permission, std::string> ungrantable) {
    if (ungrantable == ungrantable_) {
        return;
    }
    emit willChange();
    ungrantable_ = std::move(ungrantable);
    emit grantedChanged();
}

void AppStore::setTouchBarAvailable(bool available) {
    emit willChange();
    touchBarAvailable_ = available;
    emit touchBarAvailableChanged();
}

void AppStore::setShortcutTaken(bool taken) {
    emit willChange();
    shortcutTaken_ = taken;
    emit shortcutTakenChanged();
}

void AppStore::setOffers(DesktopOffers offers) {
    emit willChange();
    offers_ = offers;
    emit offersChanged();
    AppSettings settings = settings_;
    if (const auto note = offers_.replaceUnofferedShortcut(settings)) {
        setSettings(std::move(settings));
        if (logLine_) {
            logLine_(*note);
        }
        setShortcutNote(std::string(*note));
    }
}

void AppStore::setServerOverride(std::optional<Url> override) {
    emit willChange();
    serverOverride_ = std::move(override);
    emit offersChanged();
}

void AppStore::setShortcutNote(std::string note) {
    emit willChange();
    shortcutNote_ = std::move(note);
    emit shortcutTakenChanged();
}

QString AppStore::copiedEntryIdText() const {
    return copiedEntryID_ ? QString::fromStdString(copiedEntryID_->text()) : QString();
}

QStringList AppStore::serverLanguagesList() const {
    QStringList list;
    for (const std::string& language : serverLanguages_) {
        list.append(QString::fromStdString(language));
    }
    return list;
}

}  // namespace veska
