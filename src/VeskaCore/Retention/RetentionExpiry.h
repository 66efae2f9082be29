#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <vector>

#include "VeskaCore/Retention/RecordingMeta.h"
#include "VeskaCore/Retention/RetentionPolicy.h"

namespace veska {

// Which recordings `policy` makes due for deletion at `now`, in input order. Only recordings whose text
// arrived are candidates; the timed policies count the age from `createdAt`, so a take that started in the
// future is never due.
std::vector<RecordingID> expired(std::span<const RecordingMeta> recordings, RetentionPolicy policy,
                                 std::chrono::system_clock::time_point now);

// How many recordings a change of policy would delete at once: none unless the new policy is shorter.
std::size_t countDeletionsOnPolicyChange(std::span<const RecordingMeta> recordings, RetentionPolicy from,
                                         RetentionPolicy to, std::chrono::system_clock::time_point now);

}  // namespace veska
