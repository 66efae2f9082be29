/*
 * Answers each jitter request by one fixed rule and logs its arguments under the mutex; the rule
 * is const, so reading it needs no lock.
 */
#include "VeskaTesting/FixedRNG.h"

namespace veska::testkit {

std::uint64_t FixedRNG::jitter(std::uint64_t baseMs, std::uint64_t spreadMs) {
    {
        std::lock_guard lock(mutex_);
        calls_.emplace_back(baseMs, spreadMs);
    }
    switch (rule_) {
        case Rule::baseDelay:
            return baseMs < 100 ? 100 : baseMs;
        case Rule::lowestDelay:
            // Base 1000 and spread 200 give 801; unsigned, so the spread must not exceed base + 1.
            return baseMs - spreadMs + 1;
        case Rule::floorDelay:
            return 100;
    }
    return baseMs;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> FixedRNG::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace veska::testkit
