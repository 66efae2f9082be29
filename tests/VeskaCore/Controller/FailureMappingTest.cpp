/*
 * Checks how a connection's failure, held as an exception_ptr, becomes an input for the take's
 * state machine. The same failure goes through the mapping once as a failed connect and once as a
 * lost connection, and both results are compared as whole values.
 */
#include "VeskaCore/Controller/FailureMapping.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "VeskaCore/Model/ApiInfo.h"
#include "VeskaCore/Transport/TransportCloseError.h"

namespace veska {
namespace {

using Phase = FailureMapping::Phase;

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// One table for both phases: a refused upgrade reads the same in either, a lost connection is an error while
// connecting and a close once connected.
TEST(FailureMappingTest, EveryFailureInBothPhases) {
    const std::string outdatedBody =
        R"({"error":"client_outdated","major":3,"update_url":"https://update.test/","message":"Update"})";
    // A row fails if only one phase is mapped wrongly, and the trace names it by its text.
    struct Row {
        std::string name;
        std::exception_ptr failure;
        TakeInput connecting;
        TakeInput receiving;
    };
    // When a close gives no reason, the connecting phase uses the code as its text, so 1013
    // becomes "1013", while the receiving phase keeps the reason empty. An exception without a
    // close code is received as 1006 with its own message. The thrown 42 has no message to read,
    // since it does not derive from std::exception, and gets the fixed text. An upgrade status
    // decides over the close code: with 403 the 1008 no longer shows in the result.
    const std::vector<Row> rows = {
        {"close with a reason", std::make_exception_ptr(TransportCloseError(1011, std::string("internal"))),
         TakeInput::transportError("internal"), TakeInput::transportClosed(1011, std::string("internal"))},
        {"close without a reason", std::make_exception_ptr(TransportCloseError(1013, std::nullopt)),
         TakeInput::transportError("1013"), TakeInput::transportClosed(1013, std::nullopt)},
        {"403", std::make_exception_ptr(TransportCloseError(1008, std::string("forbidden"), 403)),
         TakeInput::handshakeRejected(403), TakeInput::handshakeRejected(403)},
        {"503", std::make_exception_ptr(TransportCloseError(1008, std::string("x"), 503)),
         TakeInput::handshakeRejected(503), TakeInput::handshakeRejected(503)},
        {"426 with its API information",
         std::make_exception_ptr(TransportCloseError(1008, std::string("client_outdated"), 426, bytesOf(outdatedBody))),
         TakeInput::clientOutdated(ApiInfo(3, std::string("https://update.test/"), std::string("Update"))),
         TakeInput::clientOutdated(ApiInfo(3, std::string("https://update.test/"), std::string("Update")))},
        {"426 without a body", std::make_exception_ptr(TransportCloseError(1008, std::nullopt, 426)),
         TakeInput::clientOutdated(std::nullopt), TakeInput::clientOutdated(std::nullopt)},
        {"another exception", std::make_exception_ptr(std::runtime_error("resolver failed")),
         TakeInput::transportError("resolver failed"),
         TakeInput::transportClosed(1006, std::string("resolver failed"))},
        {"not an exception", std::make_exception_ptr(42), TakeInput::transportError("unknown error"),
         TakeInput::transportClosed(1006, std::string("unknown error"))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FailureMapping::inputFor(row.failure, Phase::connecting), row.connecting);
        EXPECT_EQ(FailureMapping::inputFor(row.failure, Phase::receiving), row.receiving);
    }
}

}  // namespace
}  // namespace veska
