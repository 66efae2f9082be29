#include "VeskaCore/Retention/RetentionExpiry.h"

#include <limits>

namespace veska {
namespace {

using Clock = std::chrono::system_clock;

// Stored dates span centuries, so the difference of two of them can leave the range of the clock's
// nanosecond count; it saturates instead, which keeps the comparison with a day or a month right.
Clock::duration saturatedAge(Clock::time_point createdAt, Clock::time_point now) {
    Clock::rep age = 0;
    if (__builtin_sub_overflow(now.time_since_epoch().count(), createdAt.time_since_epoch().count(), &age)) {
        age = now > createdAt ? std::numeric_limits<Clock::rep>::max() : std::numeric_limits<Clock::rep>::min();
    }
    return Clock::duration{age};
}

bool isDue(const RecordingMeta& recording, RetentionPolicy policy, Clock::time_point now) {
    if (recording.isWaiting || !recording.textArrivedAt) {
        return false;
    }
    switch (policy.value()) {
        case RetentionPolicy::Case::untilText:
            return true;
        case RetentionPolicy::Case::hours24:
            return saturatedAge(recording.createdAt, now) >= std::chrono::seconds{86400};
        case RetentionPolicy::Case::days30:
            return saturatedAge(recording.createdAt, now) >= std::chrono::seconds{2592000};
        case RetentionPolicy::Case::untilDeleted:
            return false;
    }
    return false;
}

}  // namespace

std::vector<RecordingID> expired(std::span<const RecordingMeta> recordings, RetentionPolicy policy,
                                 Clock::time_point now) {
    std::vector<RecordingID> due;
    for (const RecordingMeta& recording : recordings) {
        if (isDue(recording, policy, now)) {
            due.push_back(recording.id);
        }
    }
    return due;
}

std::size_t countDeletionsOnPolicyChange(std::span<const RecordingMeta> recordings, RetentionPolicy from,
                                         RetentionPolicy to, Clock::time_point now) {
    if (!to.isShorter(from)) {
        return 0;
    }
    return expired(recordings, to, now).size();
}

}  // namespace veska
