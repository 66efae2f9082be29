#include "VeskaUI/AppStore/AppStore.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "VeskaCore/Support/Iso8601Date.h"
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
    // The settings as loaded (defaults where nothing usable was stored): a save counts only its differences
    // from these as its own.
    if (auto loaded = candidate.encode()) {
        storedSettings_ = std::move(loaded).value();
    }
    bool saveDue = false;
    if (firstLaunchLanguages && !savedSettingsHaveLanguages(defaults_)) {
        candidate.languages = std::move(*firstLaunchLanguages);
        saveDue = true;
    }
    settings_ = std::move(candidate);
    log_ = DictationLogStorage::load(defaults_, clock_(), logLine_);
    storedLog_ = log_;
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

// The failure with the parts that change from one attempt to the next left out: the random name of a temporary
// file (".defaults.json.tmp-Ab12Cd"). Two attempts that fail the same way compare equal.
std::string saveFailureKind(const FileError& error) {
    constexpr std::string_view temporaryInfix = ".tmp-";
    std::string kind = std::to_string(error.errorNumber) + " " + error.message;
    for (std::size_t at = kind.find(temporaryInfix); at != std::string::npos; at = kind.find(temporaryInfix, at)) {
        at += temporaryInfix.size();
        std::size_t end = at;
        while (end < kind.size() && std::isalnum(static_cast<unsigned char>(kind[end])) != 0) {
            ++end;
        }
        kind.erase(at, end - at);
    }
    return kind;
}

std::optional<nlohmann::json> settingsObject(const std::optional<std::string>& bytes) {
    if (!bytes) {
        return std::nullopt;
    }
    JsonResult<nlohmann::json> document = parseJson(*bytes);
    if (!document || !document->is_object()) {
        return std::nullopt;
    }
    return std::move(document).value();
}

// The settings to store when this program's record is `ours`, it last read or wrote `base`, and the file holds
// `stored` now (another program of the same user may have written it since). Member by member: what this
// program changed since `base` is its own, everything else is kept as stored, members it does not know (a
// newer version's) included. Members come in this program's order, then the stored ones it lacks.
std::string mergedSettings(const std::optional<std::string>& base, const std::string& ours,
                           const std::optional<std::string>& stored) {
    const std::optional<nlohmann::json> storedObject = settingsObject(stored);
    const std::optional<nlohmann::json> oursObject = settingsObject(ours);
    if (!storedObject || !oursObject) {
        return ours;
    }
    const nlohmann::json baseObject = settingsObject(base).value_or(nlohmann::json::object());
    // The order of `ours` as written, which nlohmann::json (sorted) does not keep; no exception on a bad text.
    const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(ours, nullptr, false);
    if (!ordered.is_object()) {
        return ours;
    }
    nlohmann::ordered_json merged = nlohmann::ordered_json::object();
    bool othersKept = false;
    for (const auto& [key, value] : ordered.items()) {
        const auto inBase = baseObject.find(key);
        const auto inStored = storedObject->find(key);
        const bool changedHere = inBase == baseObject.end() || *inBase != oursObject->at(key);
        if (!changedHere && inStored != storedObject->end() && *inStored != oursObject->at(key)) {
            merged[key] = nlohmann::ordered_json(*inStored);
            othersKept = true;
        } else {
            merged[key] = value;
        }
    }
    for (const auto& [key, value] : storedObject->items()) {
        // A member this program removed since `base` stays removed.
        if (!oursObject->contains(key) && !baseObject.contains(key)) {
            merged[key] = nlohmann::ordered_json(value);
            othersKept = true;
        }
    }
    if (!othersKept) {
        return ours;
    }
    JsonResult<std::string> text = dumpJson(merged);
    return text ? std::move(text).value() : ours;
}

// The log to store when this program's log is `ours`, it last read or wrote `base`, and the file holds `stored`
// now. Entry by entry (by id): an entry another program added is kept, one it removed (or let go past the
// capacity) stays removed, and this program's own additions and removals hold. Newest first.
DictationLog mergedLog(const DictationLog& base, const DictationLog& ours, const DictationLog& stored) {
    const auto holds = [](const DictationLog& log, const Uuid& id) {
        return std::any_of(log.entries().begin(), log.entries().end(),
                           [&id](const DictationEntry& entry) { return entry.id == id; });
    };
    std::vector<DictationEntry> entries;
    for (const DictationEntry& entry : ours.entries()) {
        if (!holds(base, entry.id) || holds(stored, entry.id)) {
            entries.push_back(entry);
        }
    }
    for (const DictationEntry& entry : stored.entries()) {
        if (!holds(base, entry.id) && !holds(ours, entry.id)) {
            entries.push_back(entry);
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const DictationEntry& a, const DictationEntry& b) { return a.finishedAt > b.finishedAt; });
    DictationLog merged;
    // add() puts each first: oldest in first leaves the newest first, and the capacity drops the oldest.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        merged.add(*entry, StorageOption::keepTextOnly);
    }
    return merged;
}

std::optional<std::string> storedBytes(const KeyValueStore::StoredLookup& stored, std::string_view key) {
    std::optional<KeyValue> value = stored(key);
    if (!value || !std::holds_alternative<StoredData>(*value)) {
        return std::nullopt;
    }
    return std::get<StoredData>(std::move(*value)).bytes;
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
    std::optional<std::string> settingsText;
    if (settingsUnsaved_) {
        if (auto encoded = settings_.encode()) {
            settingsText = std::move(encoded).value();
        } else {
            // Nothing that could be written; the settings stay as they were stored.
            settingsUnsaved_ = false;
        }
    }
    std::optional<FileError> failure;
    std::optional<DictationLog> logWritten;
    std::optional<std::string> logSetAside;
    if (settingsText || logUnsaved_) {
        const std::chrono::system_clock::time_point now = clock_();
        // Under the store's lock, on what another program of the same user may have written since this one last
        // read or wrote: its changes are merged in, never written over.
        Result<Ok, FileError> saved = defaults_.applyMerged([&](const KeyValueStore::StoredLookup& stored) {
            std::vector<KeyValueChange> changes;
            logWritten.reset();
            logSetAside.reset();
            if (settingsText) {
                changes.push_back({std::string(AppSettings::defaultsKey),
                                   KeyValue(StoredData{app_store_detail::mergedSettings(
                                       storedSettings_, *settingsText,
                                       app_store_detail::storedBytes(stored, AppSettings::defaultsKey))})});
            }
            if (logUnsaved_) {
                DictationLog merged = log_;
                const std::optional<std::string> storedLog =
                    app_store_detail::storedBytes(stored, DictationLog::defaultsKey);
                if (storedLog) {
                    if (JsonResult<DictationLog> decoded = DictationLog::decode(*storedLog)) {
                        // A log that keeps no text (the user chose so) takes nothing from another program's.
                        if (settings_.storage.keepsText()) {
                            merged = app_store_detail::mergedLog(storedLog_, log_, *decoded);
                        }
                    } else {
                        // Another version's log, or a damaged one: kept under a key of its own, as at load.
                        std::string key = std::string(DictationLogStorage::unreadablePrefix) + Iso8601Date::format(now);
                        for (int suffix = 2; stored(key).has_value(); ++suffix) {
                            key = std::string(DictationLogStorage::unreadablePrefix) + Iso8601Date::format(now) + "-" +
                                  std::to_string(suffix);
                        }
                        changes.push_back({key, KeyValue(StoredData{*storedLog})});
                        logSetAside = "dictation log unreadable (" + std::to_string(storedLog->size()) +
                                      " bytes); kept under " + key + " before saving";
                    }
                }
                if (JsonResult<std::string> encoded = merged.encode()) {
                    changes.push_back(
                        {std::string(DictationLog::defaultsKey), KeyValue(StoredData{std::move(encoded).value()})});
                    logWritten = std::move(merged);
                }
            }
            return changes;
        });
        if (saved) {
            if (settingsText) {
                storedSettings_ = std::move(settingsText);
                settingsUnsaved_ = false;
            }
            if (logUnsaved_ && logWritten) {
                storedLog_ = *logWritten;
                logUnsaved_ = false;
                if (!(*logWritten == log_)) {
                    setLog(std::move(*logWritten));
                }
            } else if (logUnsaved_) {
                failure = FileError{EINVAL, "dictation log could not be encoded"};
            }
            if (logSetAside && logLine_) {
                logLine_(*logSetAside);
            }
        } else {
            failure = saved.error();
        }
    }
    if (failure) {
        const std::string reason = app_store_detail::saveFailureReason(*failure);
        const std::string kind = app_store_detail::saveFailureKind(*failure);
        if (logLine_ && (attempt == SaveAttempt::requested || loggedSaveFailure_ != kind)) {
            logLine_("settings and history not saved (kept in memory, written again at the next chance): " +
                     failure->message);
        }
        loggedSaveFailure_ = kind;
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
