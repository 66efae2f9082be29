#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace veska {

// A failure the take controller handled without ending the take (the take goes on, or the machine already
// heard of it in its own terms), reported so the shell can write it to the diagnostic log. The core itself
// never logs.
struct ControllerFailure {
    enum class Kind : std::uint8_t {
        saveRecording,    // the recording stays in memory only
        deleteRecording,  // the recording's files may remain
        encodeStart,      // the start message could not be written; the attempt fails
        send,             // a frame or the stop message did not go out
        close,            // the connection's close did not complete cleanly
        connect,          // a connection attempt failed short of a refused upgrade (the machine retries it)
    };

    Kind kind;
    // What failed and why, for a person reading the log; never contains audio or transcript text.
    std::string detail;

    static std::string_view kindName(Kind kind);

    friend bool operator==(const ControllerFailure&, const ControllerFailure&) = default;
};

// Receives ControllerFailure reports. Called on the controller's strand (any thread of its executor), so it
// must be thread-safe, must return quickly and must not throw; it must not call back into the controller.
using ControllerFailureReporter = std::function<void(const ControllerFailure&)>;

// Calls a reporter that may be empty; a reporter that throws breaks its contract and ends the process.
void reportFailure(const ControllerFailureReporter& reporter, ControllerFailure::Kind kind,
                   std::string detail) noexcept;

// The reason a caught failure gives, for the detail of a report.
std::string failureText(const std::exception_ptr& failure);

}  // namespace veska
