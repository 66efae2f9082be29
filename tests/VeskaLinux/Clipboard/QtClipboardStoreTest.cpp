#include "VeskaLinux/Clipboard/QtClipboardStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/io_context.hpp>

#include "TestSupport/DesktopSession.h"
#include "TestSupport/EventPump.h"
#include "TestSupport/HelperProcess.h"
#include "TestSupport/WavBytes.h"
#include "VeskaTesting/Contracts/ClipboardStoreContract.h"

namespace veska {
namespace {

using testkit::ClipboardStoreContract;
using testkit::HelperProcess;
using Bytes = std::vector<std::uint8_t>;
using testkit::clipboard_store_contract_detail::bytesOf;
using testkit::clipboard_store_contract_detail::tinyPng;

std::string hex(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// Every line a one-shot helper prints, while this process keeps answering clipboard requests (which Qt does
// from its event loop).
std::vector<std::string> linesPumping(HelperProcess& helper) {
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        auto line = helper.nextLine(std::chrono::milliseconds(5));
        if (line) {
            lines.push_back(*line);
            if (*line == "END") {
                lines.pop_back();
                return lines;
            }
        }
    }
    lines.push_back("TIMEOUT");
    return lines;
}

// Another application's view of the clipboard: the bytes of one target (hex), read by a separate GTK process.
std::string readAsAnotherClient(const std::string& target) {
    HelperProcess reader({"clipboard-read", target});
    auto lines = linesPumping(reader);
    return lines.empty() ? "" : lines.front();
}

std::vector<std::string> targetsAsAnotherClient() {
    HelperProcess reader({"clipboard-targets"});
    return linesPumping(reader);
}

// The clipboard of the test desktop through Qt, with GTK programs as the other applications: one owns the
// clipboard for each copy, and a one-shot one reads it as a paste elsewhere would.
class QtClipboardContractSubject final : public testkit::ClipboardStoreContractSubject {
public:
    QtClipboardContractSubject()
        : pngPath_(::testing::TempDir() + "veska-clip-contract-" + std::to_string(getpid()) + ".png") {}
    ~QtClipboardContractSubject() override { std::remove(pngPath_.c_str()); }
    QtClipboardContractSubject(const QtClipboardContractSubject&) = delete;
    QtClipboardContractSubject& operator=(const QtClipboardContractSubject&) = delete;

    ClipboardStore& store() override { return store_; }

    void anotherApplicationCopies(const std::string& text, const std::string& html, const Bytes& png) override {
        testkit::writeBytes(pngPath_, png);
        owners_.push_back(
            std::make_unique<HelperProcess>(std::vector<std::string>{"clipboard-own", text, html, pngPath_}));
        EXPECT_TRUE(owners_.back()->waitForLine("READY"));
    }

    // Lets Qt see what other clients did (ownership changes arrive as events).
    void settle() override { testkit::pumpFor(io_, std::chrono::milliseconds(200)); }

    std::vector<std::string> formatsElsewhere() override { return targetsAsAnotherClient(); }

    std::optional<Bytes> readElsewhere(const std::string& format) override {
        return fromHex(readAsAnotherClient(format));
    }

    // The program that copied last.
    HelperProcess& lastOwner() { return *owners_.back(); }

    std::optional<std::string> textElsewhere() override {
        const auto bytes = fromHex(readAsAnotherClient("UTF8_STRING"));
        if (!bytes) {
            return std::nullopt;
        }
        return std::string(bytes->begin(), bytes->end());
    }

private:
    static std::optional<Bytes> fromHex(const std::string& hexText) {
        if (hexText == "NONE" || hexText == "TIMEOUT" || hexText.size() % 2 != 0) {
            return std::nullopt;
        }
        Bytes bytes;
        for (std::size_t i = 0; i < hexText.size(); i += 2) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(hexText.substr(i, 2), nullptr, 16)));
        }
        return bytes;
    }

    asio::io_context io_;
    std::string pngPath_;
    QtClipboardStore store_;
    std::vector<std::unique_ptr<HelperProcess>> owners_;
};

INSTANTIATE_TEST_SUITE_P(Desktop, ClipboardStoreContract,
                         ::testing::Values(testkit::ClipboardStoreContractForm{
                             "QtClipboard",
                             []() -> std::unique_ptr<testkit::ClipboardStoreContractSubject> {
                                 if (!testkit::inDesktopSession()) {
                                     return nullptr;
                                 }
                                 return std::make_unique<QtClipboardContractSubject>();
                             },
                             "needs the private test desktop: run it through scripts/desktop-session.sh "
                             "(VESKA_DESKTOP_SESSION is not set)"}),
                         testkit::clipboardStoreContractName);

// What only the desktop's form does beyond the contract: the transient text also carries KDE's password-manager
// hint, and the store notes when another client fetched it (a paste asks the owner for the text at the moment it
// pastes), until the next write.
TEST(QtClipboardStoreTest, TransientTextIsSecretToKdeAndNotedOnceAnotherClientFetchesIt) {
    VESKA_REQUIRE_DESKTOP_SESSION();
    QtClipboardContractSubject desktop;
    desktop.anotherApplicationCopies("user text", "<b>user</b> html", tinyPng());
    desktop.settle();
    auto& store = static_cast<QtClipboardStore&>(desktop.store());
    const ClipboardSnapshot before = store.snapshot();

    store.writeTransient("dictated text");
    EXPECT_TRUE(desktop.lastOwner().waitForLine("LOST"));
    EXPECT_FALSE(store.transientTextFetched());
    const auto targets = targetsAsAnotherClient();
    EXPECT_NE(std::find(targets.begin(), targets.end(), "x-kde-passwordManagerHint"), targets.end());
    EXPECT_EQ(readAsAnotherClient("x-kde-passwordManagerHint"), hex(bytesOf("secret")));
    EXPECT_FALSE(store.transientTextFetched());
    EXPECT_EQ(readAsAnotherClient("UTF8_STRING"), hex(bytesOf("dictated text")));
    EXPECT_TRUE(store.transientTextFetched());

    desktop.settle();
    store.restore(before.items);
    EXPECT_FALSE(store.transientTextFetched());
    EXPECT_EQ(readAsAnotherClient("UTF8_STRING"), hex(bytesOf("user text")));
}

}  // namespace
}  // namespace veska
