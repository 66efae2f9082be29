#pragma once

// What every ClipboardStore must show, written once and run against each form: the memory store the input tests
// use, and the desktop's clipboard. A test program includes this header in one file and instantiates the suite
// with its forms:
//
//   INSTANTIATE_TEST_SUITE_P(Fake, ClipboardStoreContract, ::testing::Values(ClipboardStoreContractForm{...}),
//                            clipboardStoreContractName);
//
// Tests of the restorer and the inserter trust the memory store because it passes these same checks.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VeskaInput/Clipboard/ClipboardRestorer.h"
#include "VeskaInput/Platform/ClipboardStore.h"

namespace veska::testkit {

// One form of the store with the desktop around it, as the contract drives it. Main thread only.
class ClipboardStoreContractSubject {
public:
    using Bytes = std::vector<std::uint8_t>;

    virtual ~ClipboardStoreContractSubject() = default;

    // The store under test; lives as long as the subject.
    virtual ClipboardStore& store() = 0;
    // Another application takes the clipboard over, offering at once the text as plain text, the HTML (possibly
    // empty: a format with no content) and a PNG image.
    virtual void anotherApplicationCopies(const std::string& text, const std::string& html, const Bytes& png) = 0;
    // Lets the store see what other applications did (on a desktop, changes of owner arrive as events).
    virtual void settle() = 0;
    // Another application's view of the clipboard: the formats it is offered, the bytes of one format (none when
    // it is not offered), and what it pastes as text (none when the clipboard offers no text).
    virtual std::vector<std::string> formatsElsewhere() = 0;
    virtual std::optional<Bytes> readElsewhere(const std::string& format) = 0;
    virtual std::optional<std::string> textElsewhere() = 0;
};

// A form under the contract: its name in the test names, and how to make it; a form that cannot be made here
// (no desktop) gives null, and its tests skip saying why.
struct ClipboardStoreContractForm {
    const char* name;
    std::function<std::unique_ptr<ClipboardStoreContractSubject>()> make;
    const char* unavailable = "";
};

inline std::string clipboardStoreContractName(const ::testing::TestParamInfo<ClipboardStoreContractForm>& info) {
    return info.param.name;
}

namespace clipboard_store_contract_detail {

using Bytes = ClipboardStoreContractSubject::Bytes;

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A 1×1 PNG, one red pixel: what an image editor would put on the clipboard beside text.
inline Bytes tinyPng() {
    return {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
            0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
            0x0c, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18,
            0xdd, 0x8d, 0xb0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
}

inline std::map<std::string, Bytes> formatsOf(const ClipboardItem& item) {
    std::map<std::string, Bytes> formats;
    for (const auto& representation : item.representations) {
        formats[representation.type] = representation.data;
    }
    return formats;
}

inline bool offers(const std::vector<std::string>& formats, std::string_view format) {
    for (const auto& offered : formats) {
        if (offered == format) {
            return true;
        }
    }
    return false;
}

// The restorer owns its store; the contract lends it the subject's.
class LentClipboardStore final : public ClipboardStore {
public:
    explicit LentClipboardStore(ClipboardStore& store) : store_(store) {}
    std::int64_t changeCount() const override { return store_.changeCount(); }
    ClipboardSnapshot snapshot() override { return store_.snapshot(); }
    void writeTransient(std::string_view text) override { store_.writeTransient(text); }
    void restore(const std::vector<ClipboardItem>& items) override { store_.restore(items); }

private:
    ClipboardStore& store_;
};

}  // namespace clipboard_store_contract_detail

class ClipboardStoreContract : public ::testing::TestWithParam<ClipboardStoreContractForm> {
protected:
    using Bytes = ClipboardStoreContractSubject::Bytes;

    void SetUp() override {
        subject_ = GetParam().make();
        if (!subject_) {
            GTEST_SKIP() << GetParam().unavailable;
        }
    }

    ClipboardStore& store() { return subject_->store(); }
    std::unique_ptr<ClipboardRestorer> restorer() {
        return std::make_unique<ClipboardRestorer>(
            std::make_unique<clipboard_store_contract_detail::LentClipboardStore>(store()));
    }

    std::unique_ptr<ClipboardStoreContractSubject> subject_;
};

// A write of the store moves the count on once, before it returns, and nothing moves it again later: the
// restorer takes any further move for somebody else's copy. An empty restore leaves nothing to paste.
TEST_P(ClipboardStoreContract, OwnWritesMoveTheCountOnceAndAnEmptyRestoreClears) {
    const std::int64_t start = store().changeCount();
    store().writeTransient("one");
    EXPECT_EQ(store().changeCount(), start + 1);
    subject_->settle();
    EXPECT_EQ(store().changeCount(), start + 1);
    store().restore({});
    EXPECT_EQ(store().changeCount(), start + 2);
    subject_->settle();
    EXPECT_EQ(store().changeCount(), start + 2);
    EXPECT_EQ(subject_->textElsewhere(), std::nullopt);
    EXPECT_TRUE(store().snapshot().items.empty());
}

// The transient text is what a paste elsewhere gets, marked so that clipboard managers leave it out of their
// history; the store reads it back as plain text.
TEST_P(ClipboardStoreContract, TransientTextIsPastedElsewhereAndMarkedForManagers) {
    store().writeTransient("dictated text");
    EXPECT_EQ(subject_->textElsewhere(), "dictated text");
    const auto formats = subject_->formatsElsewhere();
    for (const char* marker : {"org.nspasteboard.TransientType", "org.nspasteboard.ConcealedType"}) {
        EXPECT_TRUE(clipboard_store_contract_detail::offers(formats, marker)) << marker;
    }
    const ClipboardSnapshot own = store().snapshot();
    ASSERT_EQ(own.items.size(), 1u);
    bool textFound = false;
    for (const auto& representation : own.items[0].representations) {
        if (representation.type.rfind("text/plain", 0) == 0) {
            textFound = true;
            EXPECT_EQ(representation.data, clipboard_store_contract_detail::bytesOf("dictated text"))
                << representation.type;
        }
    }
    EXPECT_TRUE(textFound);
}

// Another application's copy moves the count, whether this store wrote last or not, and a snapshot reads every
// format it offers, one with empty content included, and none of the selection protocol's own targets.
TEST_P(ClipboardStoreContract, AnotherApplicationsCopyMovesTheCountAndIsReadWhole) {
    for (const std::string html : {"<b>user</b> html", ""}) {
        SCOPED_TRACE("html: \"" + html + "\"");
        const std::int64_t before = store().changeCount();
        subject_->anotherApplicationCopies("user text", html, clipboard_store_contract_detail::tinyPng());
        subject_->settle();
        EXPECT_NE(store().changeCount(), before);

        const ClipboardSnapshot snapshot = store().snapshot();
        EXPECT_EQ(snapshot.unreadableFormats, 0u);
        ASSERT_EQ(snapshot.items.size(), 1u);
        auto formats = clipboard_store_contract_detail::formatsOf(snapshot.items[0]);
        EXPECT_EQ(formats["text/plain"], clipboard_store_contract_detail::bytesOf("user text"));
        ASSERT_EQ(formats.count("text/html"), 1u);
        EXPECT_EQ(formats["text/html"], clipboard_store_contract_detail::bytesOf(html));
        EXPECT_EQ(formats["image/png"], clipboard_store_contract_detail::tinyPng());
        for (const char* meta : {"TARGETS", "TIMESTAMP", "MULTIPLE"}) {
            EXPECT_EQ(formats.count(meta), 0u) << meta;
        }
        // The next round's copy then follows a write of ours.
        store().writeTransient("ours");
    }
}

// The restorer over this store gives the user's copy back whole after the transient text was pasted: every
// format, an empty one included, with nothing counted as lost.
TEST_P(ClipboardStoreContract, TheRestorerPutsTheUsersCopyBackWhole) {
    for (const std::string html : {"<b>user</b> html", ""}) {
        SCOPED_TRACE("html: \"" + html + "\"");
        subject_->anotherApplicationCopies("user text", html, clipboard_store_contract_detail::tinyPng());
        subject_->settle();
        auto restoring = restorer();
        const std::int64_t generation = restoring->beginInsert("dictated text");
        EXPECT_EQ(subject_->textElsewhere(), "dictated text");
        subject_->settle();

        const ClipboardRestoreOutcome outcome = restoring->restoreIfCurrent(generation);
        EXPECT_EQ(outcome, (ClipboardRestoreOutcome{ClipboardRestoreOutcome::Kind::restored, 0}));
        EXPECT_EQ(subject_->textElsewhere(), "user text");
        EXPECT_EQ(subject_->readElsewhere("text/html"), clipboard_store_contract_detail::bytesOf(html));
        EXPECT_EQ(subject_->readElsewhere("image/png"), clipboard_store_contract_detail::tinyPng());
    }
}

// A copy by another application after our write blocks the restore: what they copied stays.
TEST_P(ClipboardStoreContract, AnotherCopyAfterOurWriteBlocksTheRestore) {
    subject_->anotherApplicationCopies("user text", "<i>user</i>", clipboard_store_contract_detail::tinyPng());
    subject_->settle();
    auto restoring = restorer();
    const std::int64_t generation = restoring->beginInsert("dictated text");
    subject_->settle();
    const std::int64_t afterOurWrite = store().changeCount();
    subject_->anotherApplicationCopies("copied later", "<i>later</i>", clipboard_store_contract_detail::tinyPng());
    subject_->settle();
    EXPECT_NE(store().changeCount(), afterOurWrite);

    const ClipboardRestoreOutcome outcome = restoring->restoreIfCurrent(generation);
    EXPECT_EQ(outcome.kind, ClipboardRestoreOutcome::Kind::changedByOthers);
    EXPECT_EQ(subject_->textElsewhere(), "copied later");
}

}  // namespace veska::testkit
