#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "VeskaUiModel/Defaults/KeyValueStore.h"
#include "VeskaUiModel/Dictation/DictationLog.h"

namespace veska {

// Loads and saves the dictation log under DictationLog::defaultsKey. A stored log that does not decode is
// still dropped whole (the application starts with an empty log), but its bytes are first moved to a key of
// their own, "veska.dictations.v1.unreadable.<UTC time>", in the same store, and the move is logged: no
// dictation history is lost silently when the next save replaces the log.
//
// Same thread rules as the store; the log callback is called synchronously and may be empty.
struct DictationLogStorage {
    using LogLine = std::function<void(std::string_view line)>;

    static constexpr std::string_view unreadablePrefix = "veska.dictations.v1.unreadable.";

    // The stored log, or the empty log when none is stored or it does not decode (after moving it aside).
    static DictationLog load(KeyValueStore& store, std::chrono::system_clock::time_point now, const LogLine& log);

    // Stores the log. Undecodable bytes still under the key (their move at load failed) are moved aside in
    // the same write. A log that cannot be encoded leaves the stored one untouched and fails.
    static Result<Ok, FileError> save(KeyValueStore& store, const DictationLog& dictations,
                                      std::chrono::system_clock::time_point now, const LogLine& log);
};

}  // namespace veska
