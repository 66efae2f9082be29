#include "VeskaCore/Controller/RecordingRetention.h"

#include <exception>
#include <string>
#include <utility>

#include <asio/awaitable.hpp>

#include "VeskaCore/Retention/RecordingMeta.h"
#include "VeskaCore/Retention/RecordingStore.h"

namespace veska {

namespace {

std::string retentionFailureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

RecordingRetention::RecordingRetention(std::shared_ptr<RecordingStore> store, RetentionPolicy policy,
                                       ControllerFailureReporter reporter)
    : store_(std::move(store)), policy_(policy), reporter_(std::move(reporter)) {}

std::optional<RecordingID> RecordingRetention::beginTake(RecordingID id) {
    std::optional<RecordingID> replaced;
    if (waitingID_ && *waitingID_ != id &&
        RetentionRule::actionFor(RetentionRule::Event::takeReplaced, policy_) ==
            RetentionRule::Action::deleteAudio) {
        // Once its id is replaced below, nothing could delete it any more.
        replaced = std::move(waitingID_);
    }
    waitingID_.reset();
    currentID_ = std::move(id);
    takeStart_ = std::chrono::system_clock::now();
    samples_.clear();
    return replaced;
}

Awaitable<void> RecordingRetention::dropReplaced(RecordingID replaced) {
    if (store_) {
        co_await deleteRecording(std::move(replaced));
    }
}

void RecordingRetention::append(std::span<const std::int16_t> samples) {
    samples_.insert(samples_.end(), samples.begin(), samples.end());
}

Awaitable<void> RecordingRetention::apply(RetentionRule::Event event) {
    switch (RetentionRule::actionFor(event, policy_)) {
        case RetentionRule::Action::keep:
            break;
        case RetentionRule::Action::saveWaiting:
            co_await save(Mark::waiting);
            break;
        case RetentionRule::Action::saveWithText:
            co_await save(Mark::textArrived);
            break;
        case RetentionRule::Action::deleteAudio:
            if (store_ && currentID_) {
                co_await deleteRecording(*currentID_);
            }
            samples_.clear();
            waitingID_.reset();
            break;
    }
}

Awaitable<void> RecordingRetention::save(Mark mark) {
    if (!store_ || !currentID_) {
        co_return;
    }
    const bool waiting = mark == Mark::waiting;
    const RecordingID id = *currentID_;
    const RecordingMeta meta{id, takeStart_,
                             waiting ? std::nullopt : std::optional(std::chrono::system_clock::now()), waiting};
    if (!waiting) {
        waitingID_.reset();
    }
    auto store = store_;
    std::exception_ptr failure;
    try {
        co_await store->save(id, samples_, meta);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        reportFailure(reporter_, ControllerFailure::Kind::saveRecording,
                      "recording " + id.rawValue + ": " + retentionFailureText(failure));
        co_return;
    }
    if (waiting && currentID_ == id) {
        waitingID_ = id;
    }
}

Awaitable<void> RecordingRetention::deleteRecording(RecordingID id) {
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
    if (failure) {
        reportFailure(reporter_, ControllerFailure::Kind::deleteRecording,
                      "recording " + id.rawValue + ": " + retentionFailureText(failure));
    }
}

}  // namespace veska
