/*
 * Turns the store's settings, permissions and offers into rows, labels and indexes for a settings
 * view, and writes the user's choices back through update() or the store's actions. The store's
 * signals are forwarded as changed, which makes the view read its values again; a refused choice
 * emits changed without a write, so the control returns to the stored value. The model itself
 * holds only passing state: the server draft, the shortcut recording and its problem, the reset
 * question and the copied mark. shown() and hidden() bracket a visit to the view.
 */
#include "VeskaUI/Settings/SettingsModel.h"

#include <QCoreApplication>
#include <QLocale>
#include <QVariantMap>

#include <algorithm>

#include "VeskaInput/Hotkey/HotkeyCode.h"
#include "VeskaInput/Hotkey/HotkeyModifiers.h"
#include "VeskaInput/Shortcut/ShortcutKind.h"
#include "VeskaUI/Settings/ServerUrlCheck.h"
#include "VeskaUI/Settings/ShortcutRecorderFilter.h"
#include "VeskaUiModel/MicSurfaces/MicSurfaces.h"
#include "VeskaUiModel/ServerChoice/ServerChoice.h"
#include "VeskaUiModel/Text/UiString.h"

namespace veska {

namespace settings_detail {

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The language's English name, capitalised, or the bare code when the locale tables do not know it.
QString languageName(const std::string& code) {
    // QLocale gives the C locale for a code it does not know, so that result means "no name", not
    // a language.
    const QLocale locale(QString::fromStdString(code));
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) {
        return QString::fromStdString(code);
    }
    QString name = QLocale::languageToString(locale.language());
    if (!name.isEmpty()) {
        name[0] = name[0].toUpper();
    }
    return name;
}

}  // namespace settings_detail

using settings_detail::qs;

SettingsModel::SettingsModel(AppStore& store, AppStore::Scheduler scheduler, QObject* parent)
    : QObject(parent), store_(store), scheduler_(std::move(scheduler)) {
    // One signal covers all of these sources, so a new store value that the view shows needs its
    // signal added here, or the view keeps the old value.
    for (auto signal : {&AppStore::settingsChanged, &AppStore::grantedChanged, &AppStore::serverLanguagesChanged,
                        &AppStore::pendingStorageChanged, &AppStore::touchBarAvailableChanged,
                        &AppStore::shortcutTakenChanged, &AppStore::offersChanged}) {
        connect(&store_, signal, this, &SettingsModel::changed);
    }
    connect(&store_, &AppStore::settingsScrollTargetChanged, this, [this] {
        // The target is optional: when the store clears it, the signal still arrives but nothing
        // scrolls.
        if (const auto& target = store_.settingsScrollTarget()) {
            emit scrollRequested(qs(*target));
        }
    });
    serverDraft_ = QString::fromStdString(store_.settings().serverURL);
}

// The flag goes down first: the callback that copyLog() scheduled holds its own handle to it and
// may run after the model is gone. A filter still installed by a recording is taken off the
// application before it is destroyed.
SettingsModel::~SettingsModel() {
    *alive_ = false;
    if (auto* app = QCoreApplication::instance(); app != nullptr && filter_ != nullptr) {
        app->removeEventFilter(filter_.get());
    }
}

void SettingsModel::update(const std::function<void(AppSettings&)>& change) { store_.updateSettings(change); }

// Each row's index is the permission's position in allCases, the number openPermission() takes
// back; reordering rows in the view is harmless as long as that index travels with them.
QVariantList SettingsModel::permissions() const {
    QVariantList rows;
    int index = 0;
    for (const Permission permission : Permissions::allCases) {
        // A permission missing from the map counts as not granted, so its row shows until a state
        // is known.
        const auto found = store_.granted().find(permission);
        const auto ungrantable = store_.ungrantable().find(permission);
        rows.append(QVariantMap{
            {"index", index++},
            {"title", qs(Permissions::title(permission))},
            {"why", qs(Permissions::why(permission))},
            {"granted", found != store_.granted().end() && found->second},
            {"grantedState", qs(Permissions::grantedState(permission))},
            // An X display lets every program read the keys: a granted row there could never read otherwise.
            {"shown", !(permission == Permission::inputMonitoring && found != store_.granted().end() && found->second)},
            {"requestable", Permissions::requestable(permission)},
            {"ungrantable", ungrantable != store_.ungrantable().end() ? qs(ungrantable->second) : QString()}});
    }
    return rows;
}

QVariantList SettingsModel::shortcutKinds() const {
    QVariantList kinds;
    for (const ShortcutKind kind : ShortcutKinds::allCases) {
        kinds.append(qs(label(kind)));
    }
    return kinds;
}

QVariantList SettingsModel::shortcutKindsOffered() const {
    QVariantList offered;
    for (const ShortcutKind kind : ShortcutKinds::allCases) {
        offered.append(store_.offers().offers(kind));
    }
    return offered;
}

// The position in allCases, the same numbering as shortcutKinds() and setShortcutKind(). A stored
// kind not in that list would give the list's size, one past the last label.
int SettingsModel::shortcutKind() const {
    const auto& all = ShortcutKinds::allCases;
    return static_cast<int>(std::find(all.begin(), all.end(), store_.settings().shortcut) - all.begin());
}

void SettingsModel::setShortcutKind(int index) {
    if (index < 0 || index >= static_cast<int>(ShortcutKinds::allCases.size())) {
        return;
    }
    const ShortcutKind kind = ShortcutKinds::allCases[static_cast<std::size_t>(index)];
    if (!store_.offers().offers(kind)) {
        emit changed();  // the group snaps back to the stored kind
        return;
    }
    // The note belongs to the previous choice, so it is cleared before the new kind is stored.
    store_.setShortcutNote({});
    update([&](AppSettings& s) { s.shortcut = kind; });
}

QString SettingsModel::shortcutHint() const { return qs(hint(store_.settings().shortcut)); }

QString SettingsModel::comboDisplay() const {
    return recording_ ? QStringLiteral("…") : QString::fromStdString(store_.settings().combo.display());
}

// One line serves three messages, the most urgent first: a refused key combination, then a
// shortcut taken elsewhere, then the store's note. The taken message is held back while recording,
// since it concerns the combination being replaced.
QString SettingsModel::shortcutMessage() const {
    if (shortcutProblem_) {
        return qs(message(*shortcutProblem_));
    }
    if (store_.shortcutTaken() && !recording_) {
        return QString::fromStdString(UiStrings::text(UiString::shortcutTaken));
    }
    return QString::fromStdString(store_.shortcutNote());
}

void SettingsModel::setInsertIntoFocusedField(bool on) {
    update([&](AppSettings& s) { s.insertIntoFocusedField = on; });
}

void SettingsModel::setWordDirect(bool on) {
    update([&](AppSettings& s) { s.wordDirect = on; });
}

void SettingsModel::setWordMarkUncertain(bool on) {
    // Marking uncertain words depends on wordDirect, so the request is refused while that is off.
    if (!store_.settings().wordDirect) {
        emit changed();  // the control snaps back to the stored value
        return;
    }
    update([&](AppSettings& s) { s.wordMarkUncertain = on; });
}

QVariantList SettingsModel::languages() const {
    const auto& chosen = store_.settings().languages;
    // Until the server's list has arrived the chosen languages stand in for it, so that they can
    // still be seen and switched off.
    const auto& listed = store_.serverLanguages().empty() ? chosen : store_.serverLanguages();
    // At the limit the languages not chosen are disabled, while the chosen ones stay enabled;
    // otherwise nobody could remove one to make room.
    const bool full = chosen.size() >= AppSettings::maxLanguages;
    QVariantList rows;
    for (const std::string& code : listed) {
        const bool isChosen = std::find(chosen.begin(), chosen.end(), code) != chosen.end();
        rows.append(QVariantMap{{"code", QString::fromStdString(code)},
                                {"name", settings_detail::languageName(code)},
                                {"chosen", isChosen},
                                {"enabled", isChosen || !full}});
    }
    return rows;
}

void SettingsModel::toggleLanguage(const QString& code) {
    const std::string text = code.toStdString();
    update([&](AppSettings& s) { s.toggleLanguage(text); });
}

namespace settings_detail {
// The order is the radio group's order: storageOptions(), storageIndex() and pickStorage() all
// count positions in this array, so index 1 is keepTextOnly in each of them.
constexpr std::array<StorageOption, 3> storageCases{StorageOption::keepNothing, StorageOption::keepTextOnly,
                                                    StorageOption::keepTextAndAudio};
}

QStringList SettingsModel::storageOptions() const {
    QStringList labels;
    for (const StorageOption option : settings_detail::storageCases) {
        labels.append(QString::fromStdString(StorageChange::label(option)));
    }
    return labels;
}

int SettingsModel::storageIndex() const {
    const auto& all = settings_detail::storageCases;
    return static_cast<int>(std::find(all.begin(), all.end(), store_.settings().storage) - all.begin());
}

// Empty unless a storage change is pending and it is of the kind that must be confirmed because it
// deletes something.
QString SettingsModel::storageAlertMessage() const {
    if (const auto& pending = store_.pendingStorage()) {
        if (const auto* confirm = std::get_if<StorageChange::Confirm>(&pending->value())) {
            return QString::fromStdString(confirm->deleting.message());
        }
    }
    return {};
}

bool SettingsModel::keepsAudio() const { return store_.settings().storage == StorageOption::keepTextAndAudio; }

// An index out of range changes nothing in the store, but changed is still emitted.
void SettingsModel::pickStorage(int index) {
    if (index >= 0 && index < static_cast<int>(settings_detail::storageCases.size())) {
        store_.pickStorage(settings_detail::storageCases[static_cast<std::size_t>(index)]);
    }
    // The radio group shows the stored option until a stricter one is confirmed.
    emit changed();
}

void SettingsModel::confirmStorage() { store_.confirmStorage(); }
void SettingsModel::cancelStorage() { store_.cancelStorage(); }
void SettingsModel::exportData() { store_.actions.exportData(); }
void SettingsModel::deleteAllRecordings() { store_.actions.deleteAllRecordings(); }

void SettingsModel::setTouchBarButton(bool on) {
    update([&](AppSettings& s) { s.touchBarButton = on; });
}

// The Touch Bar button counts as a surface only when the bar is available and the button is
// switched on; showMicEditable() uses the same condition, and the two must stay in step.
bool SettingsModel::showMicOnScreen() const {
    return MicSurfaces::showsFloatingMic(store_.settings(),
                                         store_.touchBarAvailable() && store_.settings().touchBarButton);
}

// Reads the address from ServerChoice, which also gets the override, so the footer need not match
// the stored setting. Only wss and https count as encrypted, and an address without a host gives
// an empty name.
QString SettingsModel::serverFooter() const {
    const Url server = ServerChoice::base(store_.serverOverride(), store_.settings().serverURL);
    const bool encrypted = server.schemeIs("wss") || server.schemeIs("https");
    return QString::fromStdString(UiStrings::footerFor(
        server.hostWithoutBrackets().value_or(""), encrypted ? WireSecurity::encrypted : WireSecurity::unencrypted));
}

// False only when the microphone is on screen and no Touch Bar button is active, as it is then the
// last surface. With the button active the inner test is !(true && false), so the switch can be
// used.
bool SettingsModel::showMicEditable() const {
    return !(showMicOnScreen() && !(store_.touchBarAvailable() && store_.settings().touchBarButton));
}

void SettingsModel::setShowMicOnScreen(bool on) {
    // Asking for the microphone is always kept; only turning it off needs another surface.
    if (!on && !showMicEditable()) {
        emit changed();
        return;
    }
    update([&](AppSettings& s) { s.showMicOnScreen = on; });
}

// The setting is only the record; the action is told separately, after the record has been
// updated.
void SettingsModel::setStartAtLogin(bool on) {
    update([&](AppSettings& s) { s.startAtLogin = on; });
    store_.actions.setStartAtLogin(on);
}

void SettingsModel::setServerDraft(const QString& draft) {
    // Setting the same text again emits nothing, so a text field bound both ways does not keep
    // triggering itself.
    if (draft != serverDraft_) {
        serverDraft_ = draft;
        emit serverDraftChanged();
    }
}

// Typing only changes the draft; the address reaches the settings here, after acceptedServerURL()
// has trimmed and checked it. A refused draft, such as "example.org" without a scheme, is replaced
// by the stored address.
void SettingsModel::commitServer() {
    if (const auto accepted = acceptedServerURL(serverDraft_.toStdString())) {
        update([&](AppSettings& s) { s.serverURL = *accepted; });
        return;
    }
    setServerDraft(QString::fromStdString(store_.settings().serverURL));
}

void SettingsModel::copyLog() {
    store_.actions.copyLog();
    logCopied_ = true;
    emit changed();
    // The mark goes away after a fixed time. The callback captures alive_ by value and tests it
    // before touching a member, because the scheduler may outlast the model.
    scheduler_(AppStore::copiedMarkDuration, [this, alive = alive_] {
        if (*alive) {
            logCopied_ = false;
            emit changed();
        }
    });
}

void SettingsModel::requestReset() {
    confirmingReset_ = true;
    emit changed();
}

void SettingsModel::cancelReset() {
    confirmingReset_ = false;
    emit changed();
}

// The question is withdrawn before the action runs, so the view no longer shows it while
// permissions are reset.
void SettingsModel::confirmReset() {
    confirmingReset_ = false;
    emit changed();
    store_.actions.resetPermissions();
}

void SettingsModel::openPermission(int index) {
    if (index >= 0 && index < static_cast<int>(Permissions::allCases.size())) {
        store_.actions.openPermission(Permissions::allCases[static_cast<std::size_t>(index)]);
    }
}

// Starts each visit from the stored address, dropping a draft left uncommitted, and asks for fresh
// permissions and languages, whose results come back through the store's signals.
void SettingsModel::shown() {
    setServerDraft(QString::fromStdString(store_.settings().serverURL));
    store_.actions.refreshPermissions();
    store_.actions.loadLanguages();
}

// Leaving the view in mid-recording must end it, or the shortcut would stay paused and the filter
// would go on receiving the application's events.
void SettingsModel::hidden() { stopRecording(); }

void SettingsModel::startRecording() {
    shortcutProblem_.reset();
    recording_ = true;
    emit changed();
    store_.actions.pauseShortcut(true);
    // A second start while recording keeps the filter already installed, so one key press is not
    // handled twice.
    if (auto* app = QCoreApplication::instance(); app != nullptr && filter_ == nullptr) {
        filter_ = std::make_unique<ShortcutRecorderFilter>(
            [this](const RecordedKey& key) { pressKey(key.keyCode, key.modifiers, key.characters); });
        app->installEventFilter(filter_.get());
    }
}

// Does nothing unless recording, so hidden() can call it freely. It undoes startRecording(): the
// filter comes off, and the shortcut is resumed last.
void SettingsModel::stopRecording() {
    if (!recording_) {
        return;
    }
    if (filter_ != nullptr) {
        if (auto* app = QCoreApplication::instance()) {
            app->removeEventFilter(filter_.get());
        }
        // The filter may be the caller (a key press ended the recording): delete it once the event is done.
        filter_.release()->deleteLater();
    }
    recording_ = false;
    emit changed();
    store_.actions.pauseShortcut(false);
}

// Takes a key from the recorder filter. A press without a key code is ignored, and three outcomes
// remain: plain Escape cancels, an unsuitable combination leaves its problem on show, and a
// suitable one is stored and ends the recording.
void SettingsModel::pressKey(std::optional<std::uint16_t> keyCode, std::uint64_t modifiers,
                             std::optional<std::string_view> characters) {
    if (!recording_ || !keyCode) {
        return;
    }
    const HotkeyModifiers held{modifiers};
    const bool plain = !held.intersects(HotkeyModifiers::control | HotkeyModifiers::option | HotkeyModifiers::command |
                                        HotkeyModifiers::shift);
    // Only bare Escape cancels; with Control, Option, Command or Shift held it is judged as a
    // combination like other keys.
    if (*keyCode == HotkeyCode::escape.rawValue && plain) {
        stopRecording();
        return;
    }
    const KeyCombo combo(*keyCode, modifiers, KeyCombo::keyName(*keyCode, characters));
    // Recording goes on after a refusal, so the user can press another combination at once.
    if (const auto problem = combo.problem()) {
        shortcutProblem_ = problem;
        emit changed();
        return;
    }
    shortcutProblem_.reset();
    store_.setShortcutNote({});
    // Stored before the recording stops, so that comboDisplay() already has the new combination
    // when it leaves the "…" placeholder.
    update([&](AppSettings& s) { s.combo = combo; });
    stopRecording();
}

}  // namespace veska
