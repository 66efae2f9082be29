#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "VeskaInput/Shortcut/KeyComboProblem.h"
#include "VeskaUI/AppStore/AppStore.h"
#include "VeskaUI/Settings/ShortcutRecorderFilter.h"

namespace veska {

// What the settings window shows and does, over the application store: every control reads the settings
// record and writes it back whole through the store (which saves it and tells the shell), the storage choice
// goes through pickStorage and its confirmation, and everything else the window asks for goes to the store's
// action callbacks. Holds the window's own short-lived state: the server draft, the copy-log caption, the
// reset confirmation and the shortcut recorder.
//
// The recorder: startRecording() pauses the registered hot key and makes the model take every key press
// (pressKey(), fed by ShortcutRecorderFilter); Escape without a modifier cancels; an acceptable combination is
// stored and ends recording; a refused one shows its problem and recording goes on. stopRecording() resumes
// the hot key. hidden() (the window closed) always ends recording.
//
// GUI thread only. The store must outlive the model; the scheduler runs the copy-log caption's reset.
class SettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList permissions READ permissions NOTIFY changed)
    Q_PROPERTY(QVariantList shortcutKinds READ shortcutKinds CONSTANT)
    Q_PROPERTY(QVariantList shortcutKindsOffered READ shortcutKindsOffered NOTIFY changed)
    Q_PROPERTY(int shortcutKind READ shortcutKind WRITE setShortcutKind NOTIFY changed)
    Q_PROPERTY(QString shortcutHint READ shortcutHint NOTIFY changed)
    Q_PROPERTY(QString comboDisplay READ comboDisplay NOTIFY changed)
    Q_PROPERTY(bool recording READ recording NOTIFY changed)
    Q_PROPERTY(QString shortcutMessage READ shortcutMessage NOTIFY changed)
    Q_PROPERTY(bool insertIntoFocusedField READ insertIntoFocusedField WRITE setInsertIntoFocusedField NOTIFY changed)
    Q_PROPERTY(bool wordRouteOffered READ wordRouteOffered NOTIFY changed)
    Q_PROPERTY(bool wordDirect READ wordDirect WRITE setWordDirect NOTIFY changed)
    Q_PROPERTY(bool wordMarkUncertain READ wordMarkUncertain WRITE setWordMarkUncertain NOTIFY changed)
    Q_PROPERTY(QVariantList languages READ languages NOTIFY changed)
    Q_PROPERTY(bool noLanguageChosen READ noLanguageChosen NOTIFY changed)
    Q_PROPERTY(QStringList storageOptions READ storageOptions CONSTANT)
    Q_PROPERTY(int storageIndex READ storageIndex NOTIFY changed)
    Q_PROPERTY(bool storagePending READ storagePending NOTIFY changed)
    Q_PROPERTY(QString storageAlertMessage READ storageAlertMessage NOTIFY changed)
    Q_PROPERTY(bool keepsAudio READ keepsAudio NOTIFY changed)
    Q_PROPERTY(bool touchBarAvailable READ touchBarAvailable NOTIFY changed)
    Q_PROPERTY(bool touchBarButton READ touchBarButton WRITE setTouchBarButton NOTIFY changed)
    Q_PROPERTY(bool showMicOnScreen READ showMicOnScreen WRITE setShowMicOnScreen NOTIFY changed)
    Q_PROPERTY(bool showMicEditable READ showMicEditable NOTIFY changed)
    Q_PROPERTY(bool startAtLogin READ startAtLogin WRITE setStartAtLogin NOTIFY changed)
    Q_PROPERTY(QString serverDraft READ serverDraft WRITE setServerDraft NOTIFY serverDraftChanged)
    Q_PROPERTY(bool logCopied READ logCopied NOTIFY changed)
    Q_PROPERTY(bool confirmingReset READ confirmingReset NOTIFY changed)
    Q_PROPERTY(bool resetOffered READ resetOffered NOTIFY changed)
    Q_PROPERTY(QString serverFooter READ serverFooter NOTIFY changed)

public:
    static constexpr std::string_view privacyAnchor = "privacy";
    static constexpr int width = 580;
    static constexpr int height = 440;

    explicit SettingsModel(AppStore& store, AppStore::Scheduler scheduler = AppStore::qtScheduler(),
                           QObject* parent = nullptr);
    ~SettingsModel() override;

    QVariantList permissions() const;
    QVariantList shortcutKinds() const;
    // Parallel to shortcutKinds: whether the desktop can offer each (Hold Fn only where Fn is seen). A kind not
    // offered is not shown; choosing it is ignored.
    QVariantList shortcutKindsOffered() const;
    int shortcutKind() const;
    void setShortcutKind(int index);
    QString shortcutHint() const;
    QString comboDisplay() const;
    bool recording() const { return recording_; }
    const std::optional<KeyComboProblem>& shortcutProblem() const { return shortcutProblem_; }
    // The refusal of the last key, else the taken-shortcut note while idle, else the store's shortcut note,
    // else empty.
    QString shortcutMessage() const;
    bool insertIntoFocusedField() const { return store_.settings().insertIntoFocusedField; }
    void setInsertIntoFocusedField(bool on);
    // The Word toggles show only where a Word route exists.
    bool wordRouteOffered() const { return store_.offers().wordRoute; }
    bool wordDirect() const { return store_.settings().wordDirect; }
    void setWordDirect(bool on);
    bool wordMarkUncertain() const { return store_.settings().wordMarkUncertain; }
    // Ignored while wordDirect is off (the control is disabled then).
    void setWordMarkUncertain(bool on);
    // {code, name, chosen, enabled}: the server's list, else the chosen codes.
    QVariantList languages() const;
    bool noLanguageChosen() const { return store_.settings().languages.empty(); }
    QStringList storageOptions() const;
    int storageIndex() const;
    bool storagePending() const { return store_.pendingStorage().has_value(); }
    QString storageAlertMessage() const;
    bool keepsAudio() const;
    bool touchBarAvailable() const { return store_.touchBarAvailable(); }
    bool touchBarButton() const { return store_.settings().touchBarButton; }
    void setTouchBarButton(bool on);
    // Whether the on-screen microphone shows, which it always does while no touch-strip button is in use,
    // whatever the stored choice.
    bool showMicOnScreen() const;
    // Editable only while the touch-strip button is in use: something must start dictation with the pointer.
    bool showMicEditable() const;
    void setShowMicOnScreen(bool on);
    bool startAtLogin() const { return store_.settings().startAtLogin; }
    void setStartAtLogin(bool on);
    QString serverDraft() const { return serverDraft_; }
    void setServerDraft(const QString& draft);
    bool logCopied() const { return logCopied_; }
    bool confirmingReset() const { return confirmingReset_; }
    // The reset shows only where the desktop keeps permission records to reset.
    bool resetOffered() const { return store_.offers().permissionReset; }
    // The footer of the server takes really go to (the environment's override, else the settings' server, else
    // the built-in one): its host and whether the connection is encrypted.
    QString serverFooter() const;

    // The window was shown: the draft is read again, then the grants and the languages are refreshed.
    Q_INVOKABLE void shown();
    // The window was closed: recording ends (resuming the hot key); the store keeps a pending storage change.
    Q_INVOKABLE void hidden();
    Q_INVOKABLE void openPermission(int index);
    Q_INVOKABLE void toggleLanguage(const QString& code);
    Q_INVOKABLE void pickStorage(int index);
    Q_INVOKABLE void confirmStorage();
    // Any dismissal of the storage alert other than "Delete now".
    Q_INVOKABLE void cancelStorage();
    Q_INVOKABLE void exportData();
    Q_INVOKABLE void deleteAllRecordings();
    // Return in the server field: stores an accepted address, else puts the stored one back in the draft.
    Q_INVOKABLE void commitServer();
    Q_INVOKABLE void copyLog();
    Q_INVOKABLE void requestReset();
    Q_INVOKABLE void cancelReset();
    Q_INVOKABLE void confirmReset();
    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void stopRecording();

    // One key press while recording: a virtual key code (none when the key has no counterpart in the key-code
    // table), the modifier bits and the typed characters ignoring modifiers. Ignored while idle.
    void pressKey(std::optional<std::uint16_t> keyCode, std::uint64_t modifiers,
                  std::optional<std::string_view> characters);

signals:
    void changed();
    void serverDraftChanged();
    // The window should bring the card with this anchor to the top.
    void scrollRequested(const QString& anchor);

private:
    void update(const std::function<void(AppSettings&)>& change);

    AppStore& store_;
    AppStore::Scheduler scheduler_;
    QString serverDraft_;
    bool recording_ = false;
    std::optional<KeyComboProblem> shortcutProblem_;
    std::unique_ptr<ShortcutRecorderFilter> filter_;
    bool logCopied_ = false;
    bool confirmingReset_ = false;
    // Lets a scheduled caption reset see whether the model still exists.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace veska
