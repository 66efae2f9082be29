/*
 * Turns Qt key events into the recorder's key records and keeps those events from the rest of the
 * application. The filter sees each event first, has recordedKey() translate a press, passes the
 * result to its callback and reports the event as handled. Events other than keys and shortcut
 * checks go on as usual.
 */
#include "VeskaUI/Settings/ShortcutRecorderFilter.h"

#include <QEvent>
#include <QKeyEvent>

#include "VeskaInput/Hotkey/HotkeyCode.h"
#include "VeskaInput/Hotkey/HotkeyModifiers.h"
#include "VeskaInput/Hotkey/KeyCodeTable.h"

namespace veska {

namespace recorder_detail {

// Lock keys and the layout switch count as modifiers too, so pressing Caps Lock alone is not taken
// for a shortcut.
bool isModifierKey(int key) {
    switch (key) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_ScrollLock:
        case Qt::Key_Mode_switch:
            return true;
        default:
            return false;
    }
}

}  // namespace recorder_detail

std::optional<RecordedKey> recordedKey(const QKeyEvent& event) {
    if (recorder_detail::isModifierKey(event.key())) {
        return std::nullopt;
    }
    RecordedKey key;
    // The table decides first. If neither branch matches, the code stays empty but the press is
    // still reported, so the receiver can answer a key it cannot store.
    if (const auto code = KeyCodeTable::fromXKeycode(event.nativeScanCode())) {
        key.keyCode = code->rawValue;
    } else if (event.key() == Qt::Key_Escape) {
        key.keyCode = HotkeyCode::escape.rawValue;
    }
    const Qt::KeyboardModifiers flags = event.modifiers();
    // Only these four flags are carried over; others, such as the keypad flag, are dropped.
    // Ctrl+Shift+K gives the control and shift bits together.
    std::uint64_t bits = 0;
    if (flags.testFlag(Qt::ControlModifier)) bits |= HotkeyModifiers::control.rawValue;
    if (flags.testFlag(Qt::AltModifier)) bits |= HotkeyModifiers::option.rawValue;
    if (flags.testFlag(Qt::MetaModifier)) bits |= HotkeyModifiers::command.rawValue;
    if (flags.testFlag(Qt::ShiftModifier)) bits |= HotkeyModifiers::shift.rawValue;
    key.modifiers = bits;
    // Qt names printable keys by their unshifted character on the layout (letters in upper case).
    const int qtKey = event.key();
    // Space is excluded, and the upper bound keeps the cast within one ASCII character. The A key
    // yields "A" with or without Shift, while F1 has a far larger key value and leaves the
    // characters empty.
    if (qtKey > Qt::Key_Space && qtKey <= Qt::Key_AsciiTilde) {
        key.characters = std::string(1, static_cast<char>(qtKey));
    }
    return key;
}

bool ShortcutRecorderFilter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyRelease:
            // Swallowed without a report: the combination was already taken from its press.
            return true;
        case QEvent::KeyPress:
            // Qt sends a press to the window and again to its focus item; only the window's copy counts.
            if (watched->isWindowType()) {
                if (const auto key = recordedKey(*static_cast<QKeyEvent*>(event))) {
                    onKey_(*key);
                }
            }
            return true;
        default:
            return QObject::eventFilter(watched, event);
    }
}

}  // namespace veska
