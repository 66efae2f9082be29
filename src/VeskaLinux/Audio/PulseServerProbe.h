#pragma once

#include <chrono>
#include <string>

namespace veska {

// Whether the sound server answers: a connection is made and dropped again, the server never spawned.
//
// Thread: any; blocks the caller until the server is ready, refuses, or `limit` passes (a local server answers
// in a few milliseconds, a busy one within a second; a missing one refuses at once). Never throws.
struct PulseServerProbe {
    // `server` empty: libpulse's own choice (PULSE_SERVER, then the user's session).
    static bool answers(const std::string& server = {},
                        std::chrono::milliseconds limit = std::chrono::milliseconds(2000));
};

}  // namespace veska
