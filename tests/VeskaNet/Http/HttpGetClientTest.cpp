/*
 * Drives the HTTP client against local servers and checks the exact request it sends, the response
 * it decodes and the error it ends with. A scripted handler reads the request head, writes canned
 * bytes and then either returns or keeps reading until the client closes, while runBlocking holds
 * the test thread until the client is done. Failures arrive as std::system_error, which errorOf
 * turns into a comparable code. HTTPS runs against a separate Python process with a test
 * certificate.
 */
#include "VeskaNet/Http/HttpGetClient.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "TestSupport/PeerProcess.h"
#include "TestSupport/RunBlocking.h"
#include "TestSupport/ScriptedServer.h"
#include "TestSupport/TestCertificates.h"
#include "VeskaNet/Support/NetError.h"

namespace veska {
namespace {

using testkit::PeerProcess;
using testkit::peersDirectory;
using testkit::readRequestHead;
using testkit::readUntilClosed;
using testkit::runBlocking;
using testkit::ScriptedServer;
using testkit::TestCertificates;
using testkit::writeAll;

// Dereferences the parse result unchecked, so the text must be one that Url::parse accepts.
Url httpUrlOf(const std::string& text) { return *Url::parse(text); }

std::string statusUrl(const ScriptedServer& server) {
    return "http://127.0.0.1:" + std::to_string(server.port()) + "/api/v1/status";
}

// Drops the response and returns a default code on success, which equals none of the expected
// errors. Exceptions of other types pass through and fail the test.
std::error_code errorOf(Awaitable<HttpGetResponse> operation) {
    try {
        runBlocking(std::move(operation));
    } catch (const std::system_error& error) {
        return error.code();
    }
    return {};
}

TEST(HttpGetClientTest, SendsOneGetAndReadsEveryBodyFraming) {
    struct Case {
        const char* name;
        std::string reply;
        // True only where the end of the connection is what marks the end of the body. In the
        // other cases the connection stays open, so the client has to stop by the framing alone.
        bool closeAfterReply;
        HttpGetResponse expected;
    };
    const Case cases[] = {
        {"Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n{\"ok\":true}", false, {200, "{\"ok\":true}"}},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
         false,
         {200, "abcde"}},
        {"until the connection ends", "HTTP/1.1 200 OK\r\n\r\nall of it", true, {200, "all of it"}},
        {"redirect is returned, not followed",
         "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 5\r\n\r\nmoved",
         false,
         {302, "moved"}},
        {"no body", "HTTP/1.1 204 No Content\r\n\r\n", false, {204, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Carries the request head from the handler to the test. A promise can be set only once,
        // so each case has its own.
        std::promise<std::string> head;
        ScriptedServer server([&](asio::ip::tcp::socket& socket) {
            head.set_value(readRequestHead(socket));
            writeAll(socket, c.reply);
            if (!c.closeAfterReply) {
                readUntilClosed(socket);
            }
        });
        const HttpGetClient client;
        EXPECT_EQ(runBlocking(client.get(httpUrlOf(statusUrl(server)), {{"X-Veska-Api", "1"}})), c.expected);
        // Compared as a whole, so the order counts too: the caller's header comes after Host and
        // before the client's own two.
        EXPECT_EQ(head.get_future().get(),
                  "GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                      "\r\nX-Veska-Api: 1\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n");
    }
}

TEST(HttpGetClientTest, FailsOnOversizeBodySilentServerAndOtherSchemes) {
    {
        ScriptedServer server([](asio::ip::tcp::socket& socket) {
            readRequestHead(socket);
            // 1048577 is 1024 * 1024 + 1, one byte more than 1 MiB, both announced and sent.
            writeAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\n" + std::string(1048577, 'x'));
            readUntilClosed(socket);
        });
        EXPECT_EQ(errorOf(HttpGetClient().get(httpUrlOf(statusUrl(server)), {})), NetError::responseTooLarge);
    }
    {
        ScriptedServer server([](asio::ip::tcp::socket& socket) {
            // Takes the request and never answers, so only the client's own deadline of 300 ms can
            // end the call.
            readRequestHead(socket);
            readUntilClosed(socket);
        });
        const HttpGetClient impatient({}, std::chrono::milliseconds(300));
        EXPECT_EQ(errorOf(impatient.get(httpUrlOf(statusUrl(server)), {})), NetError::deadlineExceeded);
    }
    // No server is set up for these, so the error has to come from looking at the URL and not from
    // a failed connection.
    for (const char* url : {"ftp://127.0.0.1/x", "ws://127.0.0.1/x", "/relative"}) {
        EXPECT_EQ(errorOf(HttpGetClient().get(httpUrlOf(url), {})), NetError::unsupportedUrl) << url;
    }
}

TEST(HttpGetClientTest, HttpsIsVerified) {
    const TestCertificates certificates;
    PeerProcess peer({"/usr/bin/python3", peersDirectory() + "/https_peer.py", "--cert",
                      certificates.certificateFile("localhost"), "--key", certificates.keyFile("localhost")});
    const std::string url = "https://localhost:" + std::to_string(peer.port()) + "/api/v1/status";

    const HttpGetClient trusting(TlsOptions{certificates.trustedCaFile()});
    EXPECT_EQ(runBlocking(trusting.get(httpUrlOf(url), {{"X-Veska-Api", "1"}})),
              (HttpGetResponse{200, R"({"api": "1"})"}));

    // Has no CA file, so the test CA is unknown to it and the same peer must now be refused.
    const HttpGetClient systemStore;
    try {
        runBlocking(systemStore.get(httpUrlOf(url), {}));
        // Reached only if get returned without throwing.
        ADD_FAILURE() << "a certificate from an unknown CA was accepted";
    } catch (const std::system_error& error) {
        EXPECT_NE(std::string(error.what()).find("certificate verify failed"), std::string::npos) << error.what();
        // Which check failed, not only that one did.
        EXPECT_NE(std::string(error.what()).find("unable to get local issuer certificate"), std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace veska
