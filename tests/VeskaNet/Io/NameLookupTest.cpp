#include "VeskaNet/Io/NameLookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "VeskaNet/Io/LoopReaper.h"

namespace veska {
namespace {

using Endpoints = std::vector<asio::ip::tcp::endpoint>;

// A look-up that hangs until the test lets it go, as getaddrinfo does with the network down.
struct HangingResolve {
    std::shared_ptr<std::promise<void>> release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    std::shared_ptr<std::atomic<bool>> entered = std::make_shared<std::atomic<bool>>(false);

    NameLookup::Resolve function() const {
        return [released = released, entered = entered](const std::string&, const std::string&, Endpoints& endpoints) {
            *entered = true;
            released.wait();
            endpoints.emplace_back(asio::ip::make_address("192.0.2.1"), 1);
            return std::error_code();
        };
    }
};

struct Outcome {
    std::optional<std::error_code> error;
    Endpoints endpoints;
};

asio::awaitable<void> resolveInto(NameLookup* lookup, std::string host, Outcome* outcome) {
    Endpoints endpoints;
    const auto error = co_await lookup->resolve(std::move(host), 8765, endpoints);
    outcome->endpoints = std::move(endpoints);
    outcome->error = error;
}

void runUntil(asio::io_context& context, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        context.restart();
        context.run_for(std::chrono::milliseconds(5));
    }
}

// The loop that several connections share keeps running while a look-up hangs: a cancelled look-up returns
// at once, may be dropped while its thread still hangs and is never heard of again, and the next look-up does
// not queue behind it.
TEST(NameLookupTest, AHangingLookUpHoldsUpNeitherItsOwnerNorTheNextLookUp) {
    asio::io_context context;
    const HangingResolve hanging;

    auto cancelled = std::make_unique<NameLookup>(context.get_executor(), hanging.function());
    Outcome cancelledOutcome;
    asio::co_spawn(context, resolveInto(cancelled.get(), "hangs.example", &cancelledOutcome), asio::detached);
    runUntil(context, [&] { return hanging.entered->load(); });
    ASSERT_TRUE(hanging.entered->load());
    EXPECT_FALSE(cancelledOutcome.error);
    cancelled->cancel();
    runUntil(context, [&] { return cancelledOutcome.error.has_value(); });
    EXPECT_EQ(cancelledOutcome.error, std::error_code(asio::error::operation_aborted));

    // The first look-up still hangs; a second on the same loop is answered.
    NameLookup next(context.get_executor(), [](const std::string& host, const std::string& port, Endpoints& endpoints) {
        EXPECT_EQ(host, "answers.example");
        EXPECT_EQ(port, "8765");
        endpoints.emplace_back(asio::ip::make_address("198.51.100.7"), 8765);
        endpoints.emplace_back(asio::ip::make_address("2001:db8::7"), 8765);
        return std::error_code();
    });
    Outcome nextOutcome;
    asio::co_spawn(context, resolveInto(&next, "answers.example", &nextOutcome), asio::detached);
    runUntil(context, [&] { return nextOutcome.error.has_value(); });
    EXPECT_EQ(nextOutcome.error, std::error_code());
    EXPECT_EQ(nextOutcome.endpoints, (Endpoints{{asio::ip::make_address("198.51.100.7"), 8765},
                                                {asio::ip::make_address("2001:db8::7"), 8765}}));

    // Dropping the cancelled look-up does not wait for its thread; the answer that comes later reaches no one.
    const auto droppedAt = std::chrono::steady_clock::now();
    cancelled.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - droppedAt, std::chrono::seconds(1));
    hanging.release->set_value();
    LoopReaper::drain();
    context.restart();
    context.run_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(cancelledOutcome.endpoints.empty());
}

// A name the system knows gives its addresses, with the port asked for.
TEST(NameLookupTest, TheSystemLookUpGivesLocalhostsLoopbackAddresses) {
    asio::io_context context;
    NameLookup known(context.get_executor());
    Outcome knownOutcome;
    asio::co_spawn(context, resolveInto(&known, "localhost", &knownOutcome), asio::detached);
    runUntil(context, [&] { return knownOutcome.error.has_value(); });

    EXPECT_EQ(knownOutcome.error, std::error_code());
    ASSERT_FALSE(knownOutcome.endpoints.empty());
    for (const auto& endpoint : knownOutcome.endpoints) {
        EXPECT_TRUE(endpoint.address().is_loopback()) << endpoint.address().to_string();
        EXPECT_EQ(endpoint.port(), 8765);
    }
}

}  // namespace
}  // namespace veska
