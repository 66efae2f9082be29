/*
 * Collects captured samples and cuts them into chunks of exactly frameSamples. Both append
 * overloads and flush share the pending remainder, which is shorter than one chunk between calls.
 */
#include "VeskaCore/Model/AudioFramer.h"

#include <utility>

namespace veska {

std::vector<std::vector<std::int16_t>> AudioFramer::append(std::span<const std::int16_t> samples) {
    pending_.insert(pending_.end(), samples.begin(), samples.end());
    std::vector<std::vector<std::int16_t>> chunks;
    // With 200 samples pending and 3100 new ones, 3300 / 1600 gives two chunks and leaves 100.
    const std::size_t whole = pending_.size() / frameSamples;
    if (whole == 0) {
        return chunks;
    }
    chunks.reserve(whole);
    auto begin = pending_.begin();
    for (std::size_t i = 0; i < whole; ++i) {
        chunks.emplace_back(begin, begin + frameSamples);
        begin += frameSamples;
    }
    // One erase per append, however many chunks went out.
    pending_.erase(pending_.begin(), begin);
    return chunks;
}

std::vector<std::vector<std::int16_t>> AudioFramer::append(std::vector<std::int16_t>&& samples) {
    // The vector can be handed on whole only when nothing is pending; otherwise its samples would
    // overtake older ones.
    if (!pending_.empty() || samples.size() != frameSamples) {
        return append(std::span<const std::int16_t>(samples));
    }
    std::vector<std::vector<std::int16_t>> chunks;
    chunks.push_back(std::move(samples));
    return chunks;
}

std::optional<std::vector<std::int16_t>> AudioFramer::flush() {
    if (pending_.empty()) {
        return std::nullopt;
    }
    std::vector<std::int16_t> rest = std::move(pending_);
    pending_.clear();
    return rest;
}

}  // namespace veska
