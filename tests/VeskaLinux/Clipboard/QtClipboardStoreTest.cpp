#include "VeskaLinux/Clipboard/QtClipboardStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include <asio/io_context.hpp>

#include "TestSupport/DesktopSession.h"
#include "TestSupport/EventPump.h"
#include "TestSupport/HelperProcess.h"
#include "TestSupport/WavBytes.h"
#include "VeskaInput/Clipboard/ClipboardRestorer.h"

namespace veska {
namespace {

using testkit::HelperProcess;
using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string hex(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// A tiny PNG (1×1, one red pixel): what an image editor would put on the clipboard.
Bytes tinyPng() {
    return {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
            0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
            0x0c, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18,
            0xdd, 0x8d, 0xb0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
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

class QtClipboardStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testkit::inDesktopSession()) {
            GTEST_SKIP() << "needs the private test desktop: run it through scripts/desktop-session.sh "
                            "(VESKA_DESKTOP_SESSION is not set)";
        }
        pngPath_ = ::testing::TempDir() + "veska-clip-" + std::to_string(getpid()) + ".png";
        testkit::writeBytes(pngPath_, tinyPng());
    }
    void TearDown() override { std::remove(pngPath_.c_str()); }

    // A GTK program that owns the clipboard with plain text, HTML and a PNG image at once.
    std::unique_ptr<HelperProcess> ownClipboardElsewhere(const std::string& text, const std::string& html) {
        auto owner = std::make_unique<HelperProcess>(std::vector<std::string>{"clipboard-own", text, html, pngPath_});
        EXPECT_TRUE(owner->waitForLine("READY"));
        return owner;
    }

    // Lets Qt see what other clients did (ownership changes arrive as events).
    void settle() { testkit::pumpFor(io_, std::chrono::milliseconds(200)); }

    asio::io_context io_;
    std::string pngPath_;
};

TEST_F(QtClipboardStoreTest, AnotherApplicationsFormatsSurviveATransientWriteAndRestore) {
    auto owner = ownClipboardElsewhere("user text", "<b>user</b> html");
    auto store = std::make_unique<QtClipboardStore>();
    QtClipboardStore& qtStore = *store;
    settle();

    const ClipboardSnapshot before = qtStore.snapshot();
    ASSERT_EQ(before.items.size(), 1u);
    std::map<std::string, Bytes> formats;
    for (const auto& representation : before.items[0].representations) {
        formats[representation.type] = representation.data;
    }
    EXPECT_EQ(formats["text/plain"], bytesOf("user text"));
    EXPECT_EQ(formats["text/html"], bytesOf("<b>user</b> html"));
    EXPECT_EQ(formats["image/png"], tinyPng());
    for (const char* meta : {"TARGETS", "TIMESTAMP", "MULTIPLE"}) {
        EXPECT_EQ(formats.count(meta), 0u) << meta;
    }

    ClipboardRestorer restorer(std::move(store));
    const std::int64_t generation = restorer.beginInsert("dictated text");
    EXPECT_TRUE(owner->waitForLine("LOST"));
    EXPECT_FALSE(qtStore.transientTextFetched());
    const auto targets = targetsAsAnotherClient();
    for (const char* marker :
         {"org.nspasteboard.TransientType", "org.nspasteboard.ConcealedType", "x-kde-passwordManagerHint"}) {
        EXPECT_NE(std::find(targets.begin(), targets.end(), marker), targets.end()) << marker;
    }
    EXPECT_EQ(readAsAnotherClient("x-kde-passwordManagerHint"), hex(bytesOf("secret")));
    EXPECT_EQ(readAsAnotherClient("UTF8_STRING"), hex(bytesOf("dictated text")));
    EXPECT_TRUE(qtStore.transientTextFetched());

    settle();
    const ClipboardRestoreOutcome outcome = restorer.restoreIfCurrent(generation);
    EXPECT_EQ(outcome.kind, ClipboardRestoreOutcome::Kind::restored);
    EXPECT_FALSE(qtStore.transientTextFetched());
    EXPECT_EQ(readAsAnotherClient("UTF8_STRING"), hex(bytesOf("user text")));
    EXPECT_EQ(readAsAnotherClient("text/html"), hex(bytesOf("<b>user</b> html")));
    EXPECT_EQ(readAsAnotherClient("image/png"), hex(tinyPng()));
}

TEST_F(QtClipboardStoreTest, AForeignCopyInBetweenBlocksTheRestore) {
    auto owner = ownClipboardElsewhere("user text", "<i>user</i>");
    auto store = std::make_unique<QtClipboardStore>();
    QtClipboardStore& qtStore = *store;
    settle();
    ClipboardRestorer restorer(std::move(store));

    const std::int64_t generation = restorer.beginInsert("dictated text");
    settle();
    const std::int64_t afterOurWrite = qtStore.changeCount();
    auto laterCopy = ownClipboardElsewhere("copied later", "<i>later</i>");
    settle();
    EXPECT_NE(qtStore.changeCount(), afterOurWrite);

    const ClipboardRestoreOutcome outcome = restorer.restoreIfCurrent(generation);
    EXPECT_EQ(outcome.kind, ClipboardRestoreOutcome::Kind::changedByOthers);
    EXPECT_EQ(readAsAnotherClient("UTF8_STRING"), hex(bytesOf("copied later")));
}

// Our own writes count once each, synchronously; nothing more arrives for them later.
TEST_F(QtClipboardStoreTest, OwnWritesBumpTheCountOnceAndAnEmptyRestoreClears) {
    QtClipboardStore store;
    const std::int64_t start = store.changeCount();
    store.writeTransient("one");
    EXPECT_EQ(store.changeCount(), start + 1);
    settle();
    EXPECT_EQ(store.changeCount(), start + 1);
    store.restore({});
    EXPECT_EQ(store.changeCount(), start + 2);
    settle();
    EXPECT_EQ(store.changeCount(), start + 2);
    EXPECT_EQ(readAsAnotherClient("UTF8_STRING"), "NONE");
    EXPECT_TRUE(store.snapshot().items.empty());
}

// A format whose content is empty is content all the same: the snapshot keeps it, nothing counts as lost, and
// the restore offers it again, empty.
TEST_F(QtClipboardStoreTest, AnEmptyFormatIsKeptAndRestored) {
    auto owner = ownClipboardElsewhere("user text", "");
    auto store = std::make_unique<QtClipboardStore>();
    QtClipboardStore& qtStore = *store;
    settle();

    const ClipboardSnapshot before = qtStore.snapshot();
    EXPECT_EQ(before.unreadableFormats, 0u);
    ASSERT_EQ(before.items.size(), 1u);
    std::map<std::string, Bytes> formats;
    for (const auto& representation : before.items[0].representations) {
        formats[representation.type] = representation.data;
    }
    ASSERT_EQ(formats.count("text/html"), 1u);
    EXPECT_TRUE(formats["text/html"].empty());

    ClipboardRestorer restorer(std::move(store));
    const std::int64_t generation = restorer.beginInsert("dictated text");
    EXPECT_TRUE(owner->waitForLine("LOST"));
    settle();
    const ClipboardRestoreOutcome outcome = restorer.restoreIfCurrent(generation);
    EXPECT_EQ(outcome, (ClipboardRestoreOutcome{ClipboardRestoreOutcome::Kind::restored, 0}));
    EXPECT_EQ(readAsAnotherClient("UTF8_STRING"), hex(bytesOf("user text")));
    EXPECT_EQ(readAsAnotherClient("text/html"), "");
}

}  // namespace
}  // namespace veska
