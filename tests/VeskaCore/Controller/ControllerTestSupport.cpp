/*
 * Drives a take controller on a virtual clock, with the test thread as the sole runner of its
 * coroutines. A test's call starts a coroutine on the io_context, polls until no handler is ready,
 * and then reads the outcome from the plain vectors that the callbacks and the collector task
 * filled meanwhile. Time moves through the advance methods, which step from one sleeper's deadline
 * to the next. The collector must subscribe before the first take starts and is ended after the
 * controller's shutdown.
 */
#include "ControllerTestSupport.h"

#include <gtest/gtest.h>

#include <asio/awaitable.hpp>

#include "VeskaCore/Support/Url.h"

namespace veska::testkit {

ControllerHarness::ControllerHarness(RetentionPolicy policy, bool withStore, ControllerMaker make)
    : clock(std::make_shared<VirtualVeskaClock>(5'000'000'000)),
      rng(std::make_shared<FixedRNG>()),
      service(std::make_shared<ScriptedService>(clock)),
      store(withStore ? std::make_shared<MemoryRecordingStore>() : nullptr) {
    // The factory lambda takes its own share of the service, so it does not depend on the
    // harness's member.
    auto transports = service;
    if (make) {
        controller = make(*this);
    } else {
        controller = std::make_unique<VeskaTakeController>(
            io.get_executor(), *Url::parse("https://dictation.test"), "veska-test/1",
            [transports] { return transports->makeTransport(); }, clock, rng, store, policy,
            VeskaTakeController::ParaRequest::requested,
            // The test thread runs every task, so the reporter needs no lock here.
            [this](const ControllerFailure& failure) { failures.push_back(failure); },
            [this] { audioReleases.push_back(store ? store->calls().size() : 0); });
    }
    auto stream = get(controller->events());
    collector_ = Task::spawn(io.get_executor(), collect(std::move(stream), &changes));
    settle();
}

ControllerHarness::~ControllerHarness() {
    // A test may have reset the controller itself, and then there is nothing to shut down.
    if (controller) {
        auto ending = controller->shutdown();
        run(std::move(ending));
        controller.reset();
    }
    // The cancelled collector still holds a raw pointer to `changes`; settling lets it unwind
    // while that vector exists.
    collector_.cancel();
    settle();
}

Awaitable<void> ControllerHarness::collect(AsyncStream<TakeStateChange> stream, std::vector<TakeStateChange>* into) {
    for (;;) {
        auto change = co_await stream.next();
        if (!change) {
            break;
        }
        into->push_back(std::move(*change));
    }
}

void ControllerHarness::settle() {
    for (int round = 0; round < 100000; ++round) {
        // An io_context that ran out of work counts as stopped, and poll would return 0 at once
        // without this restart.
        io.restart();
        if (io.poll() == 0) {
            return;
        }
    }
    ADD_FAILURE() << "the io_context never ran dry";
}

void ControllerHarness::run(Awaitable<void> operation) {
    Task task = start(std::move(operation));
    settle();
    ASSERT_TRUE(task.isFinished()) << "operation still waiting at virtual time " << clock->nowNanoseconds();
}

Task ControllerHarness::start(Awaitable<void> operation) {
    return Task::spawn(io.get_executor(), std::move(operation));
}

void ControllerHarness::advanceMs(std::uint64_t milliseconds) { advanceNs(milliseconds * 1'000'000); }

void ControllerHarness::advanceNs(std::uint64_t nanoseconds) {
    // Wake sleepers one deadline at a time, so work due earlier runs (and schedules) before later work.
    const std::uint64_t target = clock->nowNanoseconds() + nanoseconds;
    settle();
    for (;;) {
        const auto next = clock->nextDeadline();
        if (!next || *next > target) {
            break;
        }
        // With sleepers due after 25 and 60 ms, an advance of 100 ms moves by 25, then 35, and the
        // last step after the loop adds 40. The deadline is read again each round, because a woken
        // task may have gone back to sleep before the target.
        clock->advance(*next - clock->nowNanoseconds());
        settle();
    }
    clock->advance(target - clock->nowNanoseconds());
    settle();
}

void ControllerHarness::startTake(std::optional<RecordingID> id) {
    run(controller->startTake(std::nullopt, std::move(id)));
}

void ControllerHarness::append(std::size_t samples, std::int16_t level) {
    run(controller->appendAudio(std::vector<std::int16_t>(samples, level)));
}

void ControllerHarness::stop() { run(controller->stopTake()); }

TakeState ControllerHarness::state() { return get(controller->currentState()); }

void ControllerHarness::serverSends(const std::string& json) {
    service->last()->serverSendsText(json);
    settle();
}

void ControllerHarness::serverCloses(std::uint16_t code, std::optional<std::string> reason) {
    service->last()->serverCloses(code, std::move(reason));
    settle();
}

std::vector<ControllerFailure::Kind> ControllerHarness::failureKinds() const {
    std::vector<ControllerFailure::Kind> kinds;
    for (const auto& failure : failures) {
        kinds.push_back(failure.kind);
    }
    return kinds;
}

std::vector<TakeState> ControllerHarness::statesSeen() const {
    std::vector<TakeState> states;
    for (const auto& change : changes) {
        if (const auto* changed = change.as<TakeStateChange::StateChanged>()) {
            states.push_back(changed->to);
        }
    }
    return states;
}

}  // namespace veska::testkit
