#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/io_context.hpp>

#include "VeskaCore/Controller/VeskaTakeController.h"
#include "VeskaCore/Retention/RecordingMeta.h"
#include "VeskaCore/Retention/RecordingStore.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/Transport/VeskaRNG.h"
#include "VeskaTesting/FixedRNG.h"
#include "VeskaTesting/MemoryRecordingStore.h"
#include "VeskaTesting/ScriptedTransport.h"
#include "VeskaTesting/VirtualVeskaClock.h"

namespace veska::testkit {

// Runs the test's io_context in the test thread only: nothing happens between two calls of the test, so every
// observation is made at a known virtual time.
class ControllerHarness {
public:
    // Makes the harness's controller from its parts (the executor, clock, service and store above) in place of
    // the harness's own wiring, with the retention the maker chooses; `failures` then stays empty.
    using ControllerMaker = std::function<std::unique_ptr<VeskaTakeController>(ControllerHarness&)>;

    explicit ControllerHarness(RetentionPolicy policy = RetentionPolicy::untilText, bool withStore = true,
                               ControllerMaker make = {});
    ~ControllerHarness();

    asio::io_context io;
    std::shared_ptr<VirtualVeskaClock> clock;
    std::shared_ptr<FixedRNG> rng;
    std::shared_ptr<ScriptedService> service;
    std::shared_ptr<MemoryRecordingStore> store;
    std::unique_ptr<VeskaTakeController> controller;
    std::vector<TakeStateChange> changes;
    // What the controller reported through its failure reporter, in order.
    std::vector<ControllerFailure> failures;
    // One entry each time the controller said its take's audio was let go: how many calls the store had
    // seen by then.
    std::vector<std::size_t> audioReleases;

    // Runs ready work until none is left.
    void settle();
    // Starts an operation and runs until it has finished; fails the test when it has not (it waits on time or
    // on the script).
    void run(Awaitable<void> operation);
    template <typename T>
    T get(Awaitable<T> operation) {
        std::optional<T> result;
        run(keep(std::move(operation), &result));
        return std::move(*result);
    }
    // Starts an operation without waiting for it to end.
    Task start(Awaitable<void> operation);
    void advanceMs(std::uint64_t milliseconds);
    void advanceNs(std::uint64_t nanoseconds);

    // The controller's calls, run to their end.
    void startTake(std::optional<RecordingID> id = std::nullopt);
    void append(std::size_t samples, std::int16_t level = 1000);
    void stop();
    TakeState state();

    std::shared_ptr<ScriptedTransport> transport(std::size_t index) { return service->transport(index); }
    // The service's side of the current (last made) connection.
    void serverSends(const std::string& json);
    void serverCloses(std::uint16_t code, std::optional<std::string> reason = std::nullopt);

    std::vector<TakeState> statesSeen() const;
    std::vector<ControllerFailure::Kind> failureKinds() const;

private:
    template <typename T>
    static Awaitable<void> keep(Awaitable<T> operation, std::optional<T>* result) {
        result->emplace(co_await std::move(operation));
    }
    static Awaitable<void> collect(AsyncStream<TakeStateChange> stream, std::vector<TakeStateChange>* into);

    Task collector_;
};

}  // namespace veska::testkit
