/*
 * Decides at each event of a take whether its audio is written to the store, deleted or left
 * alone, and carries that out. beginTake() sets the id that later saves and deletes use, and
 * apply() turns an event into an action through the policy. For a save with text, holdForText()
 * must run before the frames are cleared. Saves and deletes suspend, so a new take may begin
 * meanwhile; the code after each wait therefore relies on copied ids.
 */
#include "VeskaCore/Controller/RecordingRetention.h"

#include <exception>
#include <string>
#include <utility>

#include <asio/awaitable.hpp>

#include "VeskaCore/Retention/RecordingMeta.h"
#include "VeskaCore/Retention/RecordingStore.h"

namespace veska {

namespace {

// The recording's samples, in order, from the frames that carry them.
std::vector<std::int16_t> retentionSamplesOf(const std::vector<AudioFrame>& frames) {
    std::size_t count = 0;
    for (const auto& frame : frames) {
        // Frame samples are stored as bytes, two to each 16-bit sample: 640 bytes count as 320.
        count += frame.samples.size() / 2;
    }
    std::vector<std::int16_t> samples;
    samples.reserve(count);
    for (const auto& frame : frames) {
        const auto more = frame.toInt16Samples();
        samples.insert(samples.end(), more.begin(), more.end());
    }
    return samples;
}

}  // namespace

RecordingRetention::RecordingRetention(std::shared_ptr<RecordingStore> store, RetentionPolicy policy,
                                       ControllerFailureReporter reporter)
    : store_(std::move(store)), policy_(policy), reporter_(std::move(reporter)) {}

std::optional<RecordingID> RecordingRetention::beginTake(RecordingID id) {
    std::optional<RecordingID> replaced;
    // If A is waiting and B begins, A is returned for deletion when the policy says so; beginning
    // A again returns nothing, as its recording is still wanted.
    if (waitingID_ && *waitingID_ != id &&
        RetentionRule::actionFor(RetentionRule::Event::takeReplaced, policy_) == RetentionRule::Action::deleteAudio) {
        // Once its id is replaced below, nothing could delete it any more.
        replaced = std::move(waitingID_);
    }
    waitingID_.reset();
    currentID_ = std::move(id);
    takeStart_ = std::chrono::system_clock::now();
    // Samples held for the previous take must not be saved under the new id.
    heldForText_ = {};
    return replaced;
}

Awaitable<void> RecordingRetention::dropReplaced(RecordingID replaced) {
    if (store_) {
        co_await deleteRecording(std::move(replaced));
    }
}

void RecordingRetention::holdForText(const std::vector<AudioFrame>& frames) {
    if (store_ && currentID_ &&
        RetentionRule::actionFor(RetentionRule::Event::textArrived, policy_) == RetentionRule::Action::saveWithText) {
        heldForText_ = retentionSamplesOf(frames);
    }
}

void RecordingRetention::releaseHeld() { heldForText_ = {}; }

Awaitable<RecordingRetention::Written> RecordingRetention::apply(RetentionRule::Event event,
                                                                 const std::vector<AudioFrame>& frames) {
    Written written = Written::nothing;
    switch (RetentionRule::actionFor(event, policy_)) {
        case RetentionRule::Action::keep:
            break;
        case RetentionRule::Action::saveWaiting:
            if (store_ && currentID_) {
                written = co_await save(Mark::waiting, retentionSamplesOf(frames));
            }
            break;
        case RetentionRule::Action::saveWithText: {
            // The frames are gone once the final text came: the samples held for it are the recording.
            std::vector<std::int16_t> samples = heldForText_.empty() ? retentionSamplesOf(frames)
                                                                     : std::exchange(heldForText_, {});
            if (store_ && currentID_) {
                written = co_await save(Mark::textArrived, std::move(samples));
            }
            break;
        }
        case RetentionRule::Action::deleteAudio:
            if (store_ && currentID_) {
                // The current id stays set, so a later event of the same take can still save under
                // it.
                co_await deleteRecording(*currentID_);
            }
            heldForText_ = {};
            waitingID_.reset();
            break;
    }
    co_return written;
}

Awaitable<RecordingRetention::Written> RecordingRetention::save(Mark mark, std::vector<std::int16_t> samples) {
    if (!store_ || !currentID_) {
        co_return Written::nothing;
    }
    const bool waiting = mark == Mark::waiting;
    // A copy, because beginTake() may change `currentID_` while the store is writing.
    const RecordingID id = *currentID_;
    const RecordingMeta meta{id, takeStart_, waiting ? std::nullopt : std::optional(std::chrono::system_clock::now()),
                             waiting};
    if (!waiting) {
        // Cleared before the wait, so that a take beginning during the save does not have this
        // recording deleted as a waiting one.
        waitingID_.reset();
    }
    auto store = store_;
    std::exception_ptr failure;
    // Counts the samples as held while the store has them. The catch below takes every exception,
    // so the count comes down again on failure too.
    savesUnderWay_ += 1;
    try {
        co_await store->save(id, std::move(samples), meta);
    } catch (...) {
        failure = std::current_exception();
    }
    savesUnderWay_ -= 1;
    if (failure) {
        reportFailure(reporter_, ControllerFailure::Kind::saveRecording,
                      "recording " + id.rawValue + ": " + failureText(failure));
        co_return Written::notSaved;
    }
    // Marked only after a successful save, and only if the take is still current: if B began while
    // A was being written, A's id must not be recorded as B's waiting recording.
    if (waiting && currentID_ == id) {
        waitingID_ = id;
    }
    co_return Written::saved;
}

// Needs a store; both callers check for one.
Awaitable<void> RecordingRetention::deleteRecording(RecordingID id) {
    // Forgotten before the wait, so a take that begins during the deletion does not ask for it a
    // second time.
    if (waitingID_ == id) {
        waitingID_.reset();
    }
    auto store = store_;
    std::exception_ptr failure;
    try {
        co_await store->deleteRecording(id);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed delete is only reported; the caller goes on as after a successful one.
    if (failure) {
        reportFailure(reporter_, ControllerFailure::Kind::deleteRecording,
                      "recording " + id.rawValue + ": " + failureText(failure));
    }
}

}  // namespace veska
