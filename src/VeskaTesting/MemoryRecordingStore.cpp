/*
 * Keeps recording metadata in the order of saving, with a log of the saves and single deletes
 * asked for. Audio is not kept; only its sample count reaches the log. One mutex guards the
 * entries, the log and the scripted outcomes, and no method awaits anything while holding it.
 */
#include "VeskaTesting/MemoryRecordingStore.h"

#include <system_error>

#include <asio/awaitable.hpp>

namespace veska::testkit {

Awaitable<void> MemoryRecordingStore::save(RecordingID id, std::vector<std::int16_t> audioSamples, RecordingMeta meta) {
    std::lock_guard lock(mutex_);
    calls_.push_back({"save", id, audioSamples.size(), meta});
    if (saveOutcome_ == Outcome::fail) {
        throw std::system_error(std::make_error_code(std::errc::no_space_on_device), "save " + id.rawValue);
    }
    // Saving an id again replaces its entry and moves it to the end: a, b, then a again lists b,
    // a.
    std::erase_if(stored_, [&](const auto& entry) { return entry.first == id; });
    stored_.emplace_back(id, meta);
    co_return;
}

Awaitable<std::vector<RecordingMeta>> MemoryRecordingStore::list() {
    std::lock_guard lock(mutex_);
    std::vector<RecordingMeta> metas;
    for (const auto& entry : stored_) {
        metas.push_back(entry.second);
    }
    co_return metas;
}

Awaitable<void> MemoryRecordingStore::deleteRecording(RecordingID id) {
    std::lock_guard lock(mutex_);
    calls_.push_back({"delete", id, 0, std::nullopt});
    if (deleteOutcome_ == Outcome::fail) {
        throw std::system_error(std::make_error_code(std::errc::permission_denied), "delete " + id.rawValue);
    }
    // An unknown id erases nothing and still succeeds.
    std::erase_if(stored_, [&](const auto& entry) { return entry.first == id; });
    co_return;
}

Awaitable<std::size_t> MemoryRecordingStore::deleteAll() {
    std::lock_guard lock(mutex_);
    // Counted before clearing, since the answer is how many were removed. The scripted delete
    // outcome plays no part here.
    const std::size_t count = stored_.size();
    stored_.clear();
    co_return count;
}

Awaitable<std::optional<std::vector<std::int16_t>>> MemoryRecordingStore::loadAudio(RecordingID) {
    // Answers nothing even for a saved id, because save drops the samples.
    co_return std::nullopt;
}

Awaitable<std::optional<RecordingMeta>> MemoryRecordingStore::loadMeta(RecordingID id) {
    std::lock_guard lock(mutex_);
    for (const auto& entry : stored_) {
        if (entry.first == id) {
            co_return entry.second;
        }
    }
    co_return std::nullopt;
}

// Applies to every later save until set again, not just to the next one.
void MemoryRecordingStore::setSaveOutcome(Outcome outcome) {
    std::lock_guard lock(mutex_);
    saveOutcome_ = outcome;
}

void MemoryRecordingStore::setDeleteOutcome(Outcome outcome) {
    std::lock_guard lock(mutex_);
    deleteOutcome_ = outcome;
}

std::vector<MemoryRecordingStore::Call> MemoryRecordingStore::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> MemoryRecordingStore::storedIds() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> ids;
    for (const auto& entry : stored_) {
        ids.push_back(entry.first.rawValue);
    }
    return ids;
}

}  // namespace veska::testkit
