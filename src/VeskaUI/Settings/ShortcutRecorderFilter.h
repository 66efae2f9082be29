#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QKeyEvent;

namespace veska {

// One key press as the recorder sees it: the virtual key code of the shared key-code table (none when the key
// has none), the modifier bits (Control, Alt as option, Meta/Super as command, Shift; nothing else) and the
// key's character without modifiers when it has a printable one.
struct RecordedKey {
    std::optional<std::uint16_t> keyCode;
    std::uint64_t modifiers = 0;
    std::optional<std::string> characters;
};

// Reads a key event; none for a press of a modifier key alone (the recorder waits for the key that goes with
// it). The key code comes from the event's X keycode; a synthetic event without one is still recognised as
// Escape. Pure; any thread.
std::optional<RecordedKey> recordedKey(const QKeyEvent& event);

// An application-wide event filter that takes every key press (and the shortcut checks before them) while it
// is installed, so no control of any window sees a key while a shortcut is being recorded. Each non-modifier
// press goes to `onKey`. Install with QCoreApplication::installEventFilter; GUI thread.
class ShortcutRecorderFilter : public QObject {
    Q_OBJECT
public:
    explicit ShortcutRecorderFilter(std::function<void(const RecordedKey&)> onKey, QObject* parent = nullptr)
        : QObject(parent), onKey_(std::move(onKey)) {}

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(const RecordedKey&)> onKey_;
};

}  // namespace veska
