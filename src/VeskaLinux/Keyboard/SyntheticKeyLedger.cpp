/*
 * Keeps a mutex-guarded list of announced key events, each with a deadline, and strikes one off
 * for each matching event reported back.
 */
#include "VeskaLinux/Keyboard/SyntheticKeyLedger.h"

#include <algorithm>

namespace veska {

void SyntheticKeyLedger::expect(std::span<const SyntheticKey> keys, std::chrono::milliseconds lifetime) {
    const auto deadline = Clock::now() + lifetime;
    std::lock_guard lock(mutex_);
    for (const auto& key : keys) {
        expected_.push_back({key, deadline});
    }
}

bool SyntheticKeyLedger::consume(const SyntheticKey& key) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    // Expired entries go before the search, so they cannot match.
    std::erase_if(expected_, [now](const Expected& entry) { return entry.deadline < now; });
    auto found =
        std::find_if(expected_.begin(), expected_.end(), [&](const Expected& entry) { return entry.key == key; });
    if (found == expected_.end()) {
        return false;
    }
    // Just one entry goes: a key event announced twice can be consumed twice.
    expected_.erase(found);
    return true;
}

}  // namespace veska
