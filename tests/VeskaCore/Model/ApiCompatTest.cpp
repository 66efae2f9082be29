/*
 * Pins down how a client decides that a server's API has moved past it. One table feeds raw
 * refusal bodies to the parser, and another feeds status records to the verdict; both expect an
 * ApiInfo notice when the client is outdated. A last test ties the header value to the supported
 * major and checks the fallback update page. The tests share no state and can run in any order.
 */
#include "VeskaCore/Model/ApiCompat.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "VeskaCore/Model/VeskaEndpoints.h"

namespace veska {
namespace {

// Either signal is enough: the exact, case-sensitive error code, or a major of at least 2. With
// the code present, a missing major becomes 2, but a given one is kept even when it is 1 or -5. A
// field of the wrong type or a major beyond int64 voids the whole body, so `client_outdated` with
// a numeric `update_url` yields nothing.
TEST(ApiCompatTest, RefusalBodyReportsOutdatedClient) {
    const struct {
        const char* body;
        std::optional<ApiInfo> expected;
    } cases[] = {
        {R"({"error":"client_outdated"})", ApiInfo(2, std::nullopt, std::nullopt)},
        {R"({"major":2})", ApiInfo(2, std::nullopt, std::nullopt)},
        {R"({"major":7,"error":"something_else"})", ApiInfo(7, std::nullopt, std::nullopt)},
        {R"({"major":1})", std::nullopt},
        {R"({"major":0})", std::nullopt},
        {R"({"major":-3})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"error":"client_outdated","major":1})", ApiInfo(1, std::nullopt, std::nullopt)},
        {R"({"error":"client_outdated","major":-5})", ApiInfo(-5, std::nullopt, std::nullopt)},
        {R"({"error":"busy","major":1})", std::nullopt},
        {R"({"error":"CLIENT_OUTDATED"})", std::nullopt},
        {R"({"error":"Client_outdated","major":null})", std::nullopt},
        {R"({"error":null,"major":null})", std::nullopt},
        {R"({"major":"2"})", std::nullopt},
        {R"({"error":426})", std::nullopt},
        {R"({"error":"client_outdated","update_url":7})", std::nullopt},
        {R"({"error":"client_outdated","major":9223372036854775808})", std::nullopt},
        {"", std::nullopt},
        {"[]", std::nullopt},
        {R"([{"error":"client_outdated"}])", std::nullopt},
        {"Upgrade Required", std::nullopt},
        {"\xff{}", std::nullopt},
        {R"({"major":3,"update_url":null,"message":null})", ApiInfo(3, std::nullopt, std::nullopt)},
        {R"({"major":2,"update_url":"HTTPS://Veska.Example/Get","message":"  Update now \n"})",
         ApiInfo(2, "HTTPS://Veska.Example/Get", "Update now")},
        {R"({"error":"client_outdated","update_url":"http://veska.example","message":""})",
         ApiInfo(2, std::nullopt, "")},
        {R"({"error":"client_outdated","unknown":{"deep":[1,2]}})", ApiInfo(2, std::nullopt, std::nullopt)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(ApiCompat::outdated(c.body), c.expected);
    }
}

// The comparison has to be signed: INT64_MIN read as unsigned would be 2^63 and count as outdated.
// A status without API info counts as supported.
TEST(ApiCompatTest, VerdictReadsOnlyTheApiMajor) {
    const struct {
        const char* name;
        std::optional<ApiInfo> api;
        ApiCompat::Verdict expected;
    } cases[] = {
        {"no api", std::nullopt, ApiCompat::Supported{}},
        {"major 1", ApiInfo(1, "https://u.example", "m"), ApiCompat::Supported{}},
        {"major 0", ApiInfo(0, std::nullopt, std::nullopt), ApiCompat::Supported{}},
        {"negative", ApiInfo(INT64_MIN, std::nullopt, std::nullopt), ApiCompat::Supported{}},
        {"major 2", ApiInfo(2, "https://u.example", "m"), ApiCompat::Outdated{ApiInfo(2, "https://u.example", "m")}},
        {"huge", ApiInfo(INT64_MAX, std::nullopt, std::nullopt),
         ApiCompat::Outdated{ApiInfo(INT64_MAX, std::nullopt, std::nullopt)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerStatus status;
        // Languages and draining are filled in for each row to show that they don't sway the
        // verdict.
        status.langs = std::vector<std::string>{"en"};
        status.draining = true;
        status.api = c.api;
        EXPECT_EQ(ApiCompat::verdict(status), c.expected);
    }
    // Verdicts compare the notice they carry, not just their kind; otherwise the table above would
    // accept an Outdated holding the wrong message.
    EXPECT_NE(ApiCompat::Verdict(ApiCompat::Outdated{ApiInfo(2, std::nullopt, "a")}),
              ApiCompat::Verdict(ApiCompat::Outdated{ApiInfo(2, std::nullopt, "b")}));
}

TEST(ApiCompatTest, HeaderAndUpdatePage) {
    EXPECT_EQ(ApiCompat::headerName, "X-Veska-Api");
    EXPECT_EQ(ApiCompat::headerValue, std::to_string(ApiCompat::supportedMajor));
    const auto page = Url::parse(ApiCompat::defaultUpdateURL());
    // Must be an ASSERT, since the lines below dereference the parsed page.
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->scheme(), "https");
    EXPECT_EQ(page->path(), "/docs/macos");
    EXPECT_FALSE(page->port() || page->query() || page->fragment() || page->userInfo());
    // Only the hosts are compared, so the base URL may have a different path.
    EXPECT_EQ(page->host(), VeskaEndpoints::defaultBaseURL().host());
    // An update page the notice leaves out falls back to this one, so it must pass the notice's own rule.
    EXPECT_EQ(ApiInfo(2, ApiCompat::defaultUpdateURL(), std::nullopt).updateURL(), ApiCompat::defaultUpdateURL());
}

}  // namespace
}  // namespace veska
