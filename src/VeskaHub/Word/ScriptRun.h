#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veska {

// The result of one run of a script program: what it wrote (decoded as UTF-8, ill-formed bytes replaced by
// U+FFFD), how it ended, and whether the runner had to kill it at its deadline.
struct ScriptRun {
    std::string standardOutput;
    std::string standardError;
    // The exit status of a program that exited; the signal number of one ended by a signal; -1 when the
    // program could not be started.
    std::int32_t exitCode = -1;
    // The deadline passed before the run ended (the program, or something it started that still held its
    // output, was running) and the runner killed the program's process group.
    bool killed = false;
    // Bytes the runner dropped from the middle of each stream to keep its memory bounded (see
    // ProcessScriptRunner): a stream it kept whole reports 0.
    std::uint64_t standardOutputDropped = 0;
    std::uint64_t standardErrorDropped = 0;

    // The script tool's error number: the decimal integer between the last "(-" of standardError and the
    // first ")" after it (so always negative); absent when there is none.
    std::optional<std::int64_t> errorCode() const;

    friend bool operator==(const ScriptRun&, const ScriptRun&) = default;
};

}  // namespace veska
