#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "VeskaCore/Runtime/Awaitable.h"

namespace veska {

class ShortcutKeys;
class VeskaClock;

// The wait for the keyboard to be free before a final's focus is read or its text inserted: a final that comes
// back while the shortcut is still down (the stopping press of a tap, a take that ended by itself while the
// combination is held) would otherwise find the field unfocused under the combination's grab, or send its paste
// keystroke under the user's modifiers. Where the keys' adapter hears releases (ShortcutKeys::whenReleased), the
// wait races that event against limitMs and asks down() only after the event and once more at the limit, in
// case the event was missed; elsewhere it polls the keys every pollMs until none is down, at most limitMs. After
// keys that were down come up it gives the applications settleMs to take the focus back. A grab that outlasts
// the limit is given up on: the caller goes on as it would have.
//
// Thread: the awaiting coroutine's executor; `keys` and `clock` are borrowed for the wait. Throws CancelledError
// when the awaiting task is cancelled, nothing else.
struct KeyboardRelease {
    static constexpr std::uint64_t limitMs = 1000;
    static constexpr std::uint64_t pollMs = 10;
    static constexpr std::uint64_t settleMs = 40;

    struct Outcome {
        // How long the keys kept us waiting (0: free at once).
        std::uint64_t waitedMs = 0;
        // False: still down when the limit came.
        bool released = true;
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    // `everyMs`: the poll's interval, pollMs unless the caller can afford to learn of the release later (not
    // used where the release is heard).
    static Awaitable<Outcome> wait(ShortcutKeys& keys, VeskaClock& clock, std::uint64_t everyMs = pollMs);

    // The diagnostic line of a wait that happened; none when the keys were free at once.
    static std::optional<std::string> logLine(const Outcome& outcome);
};

}  // namespace veska
