#pragma once

// What every AccessibilityLayer must show of a focused text field, written once and run against each form: the
// fake the input and application tests use, and the desktop's layer over real toolkits' fields. A test program
// includes this header in one file and instantiates every suite of it for its forms:
//
//   VESKA_INSTANTIATE_ACCESSIBILITY_LAYER_CONTRACT(Fake, AccessibilityLayerContractForm{...});
//
// Tests of the inserter and the routing trust the fake because it passes these same checks.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "VeskaCore/Runtime/Awaitable.h"
#include "VeskaCore/Support/Unicode.h"
#include "VeskaInput/FinalRouting/FocusInfo.h"
#include "VeskaInput/Insertion/AXInsertVerdict.h"
#include "VeskaInput/Platform/AccessibilityLayer.h"

namespace veska::testkit {

// The kinds of text field a toolkit offers, as the contract asks for them.
enum class ContractFieldKind { singleLine, multiLine, password };

// One form of the layer with applications around it, as the contract drives it. Main thread only.
class AccessibilityLayerContractSubject {
public:
    virtual ~AccessibilityLayerContractSubject() = default;

    // The layer under test; lives as long as the subject.
    virtual AccessibilityLayer& layer() = 0;
    // Puts an application in front whose field of this kind has the focus, holding `text` with the caret at its
    // end, in place of the one before; the application's process id, none when it did not come up.
    virtual std::optional<std::int32_t> focusField(ContractFieldKind kind, const std::string& text) = 0;
    // Takes the application away: nothing has the focus afterwards.
    virtual void focusNothing() = 0;
    // The field's text as its application sees it.
    virtual std::optional<std::string> textInApplication() = 0;
    // The focused field's text, read back through the layer.
    virtual Awaitable<std::optional<std::string>> textThroughLayer() = 0;
    // Runs the body on the executor the layer is called from, to its end; false when it did not end in time.
    virtual bool run(const std::function<Awaitable<void>()>& body) = 0;
    // A wait between two reads of a focus the desktop may show a moment late.
    virtual Awaitable<void> pause() = 0;
};

// A form under the contract: its name in the test names, and how to make it; a form that cannot be made here
// (no desktop) gives null, and its tests skip saying why.
struct AccessibilityLayerContractForm {
    const char* name;
    std::function<std::unique_ptr<AccessibilityLayerContractSubject>()> make;
    const char* unavailable = "";
};

// One test of a suite: the form, and the kind of field it is given.
struct AccessibilityLayerContractCase {
    AccessibilityLayerContractForm form;
    ContractFieldKind kind = ContractFieldKind::singleLine;
};

namespace accessibility_layer_contract_detail {

inline const char* kindName(ContractFieldKind kind) {
    switch (kind) {
        case ContractFieldKind::singleLine:
            return "SingleLine";
        case ContractFieldKind::multiLine:
            return "MultiLine";
        case ContractFieldKind::password:
            return "Password";
    }
    return "Unknown";
}

inline std::vector<AccessibilityLayerContractCase> cases(const std::vector<AccessibilityLayerContractForm>& forms,
                                                         const std::vector<ContractFieldKind>& kinds) {
    std::vector<AccessibilityLayerContractCase> all;
    for (const auto& form : forms) {
        for (const auto kind : kinds) {
            all.push_back({form, kind});
        }
    }
    return all;
}

inline std::string caseName(const ::testing::TestParamInfo<AccessibilityLayerContractCase>& info) {
    return std::string(info.param.form.name) + kindName(info.param.kind);
}

// The focus once the layer shows the application's field: the bus may show a new window's focus a moment after
// the toolkit reported it (until then the application itself answers).
inline Awaitable<FocusSnapshot> focusShowing(AccessibilityLayerContractSubject& subject, std::int32_t pid) {
    FocusSnapshot snapshot;
    for (int attempt = 0; attempt < 40 && !(snapshot.pid == pid && snapshot.role && snapshot.role != "AXApplication");
         ++attempt) {
        if (attempt > 0) {
            co_await subject.pause();
        }
        snapshot = co_await subject.layer().snapshot();
    }
    co_return snapshot;
}

// Whether the layer stopped showing any focused element within the bound.
inline Awaitable<bool> focusGone(AccessibilityLayerContractSubject& subject) {
    for (int attempt = 0; attempt < 60; ++attempt) {
        if (attempt > 0) {
            co_await subject.pause();
        }
        const std::optional<AccessibleElementRef> element = co_await subject.layer().focusedElement();
        if (!element) {
            co_return true;
        }
    }
    co_return false;
}

}  // namespace accessibility_layer_contract_detail

class AccessibilityLayerContractTest : public ::testing::TestWithParam<AccessibilityLayerContractCase> {
protected:
    void SetUp() override {
        subject_ = GetParam().form.make();
        if (!subject_) {
            GTEST_SKIP() << GetParam().form.unavailable;
        }
    }

    AccessibilityLayer& layer() { return subject_->layer(); }

    std::unique_ptr<AccessibilityLayerContractSubject> subject_;
};

class AccessibilityLayerFocusContract : public AccessibilityLayerContractTest {};
class AccessibilityLayerSetContract : public AccessibilityLayerContractTest {};
class AccessibilityLayerAttemptContract : public AccessibilityLayerContractTest {};
class AccessibilityLayerNoFocusContract : public AccessibilityLayerContractTest {};

// The focused field with its role in the routing rules' names (a password field by its subrole), settable,
// outside any web area, and the element handed out belongs to the field's application. There is no secure
// keyboard input state unless the platform has one switched on.
TEST_P(AccessibilityLayerFocusContract, TheFocusedFieldIsReportedWithItsRole) {
    const ContractFieldKind kind = GetParam().kind;
    const auto pid = subject_->focusField(kind, "abc");
    ASSERT_TRUE(pid.has_value()) << "the target application did not start";
    FocusSnapshot snapshot;
    WebTreeFacts tree;
    std::optional<std::int32_t> elementPid;
    ASSERT_TRUE(subject_->run([&]() -> Awaitable<void> {
        snapshot = co_await accessibility_layer_contract_detail::focusShowing(*subject_, *pid);
        tree = co_await layer().webTree();
        const auto element = co_await layer().focusedElement();
        if (element) {
            elementPid = co_await layer().processId(*element);
        }
    }));
    const std::string role = kind == ContractFieldKind::multiLine ? "AXTextArea" : "AXTextField";
    const std::optional<std::string> subrole =
        kind == ContractFieldKind::password ? std::optional<std::string>(FocusInfo::secureSubrole) : std::nullopt;
    EXPECT_EQ(snapshot.role, role);
    EXPECT_EQ(snapshot.subrole, subrole);
    EXPECT_TRUE(snapshot.selectedTextSettable);
    EXPECT_FALSE(snapshot.secureInputEnabled);
    EXPECT_EQ(snapshot.pid, pid);
    EXPECT_EQ(tree.role, role);
    EXPECT_FALSE(tree.isAppElement);
    EXPECT_FALSE(tree.inWebArea);
    EXPECT_EQ(elementPid, pid);
}

// Text set at the caret lands whole, accents, CJK and an emoji outside the basic plane included, and the probes
// around the set, counted in UTF-16 units, verify it.
TEST_P(AccessibilityLayerSetContract, SetTextLandsAndProbesVerifyIt) {
    const std::string initial = "ab\xF0\x9F\x98\x80";  // "ab😀": the caret sits after 4 UTF-16 units
    const auto pid = subject_->focusField(GetParam().kind, initial);
    ASSERT_TRUE(pid.has_value()) << "the target application did not start";
    const std::string inserted = "Caf\xC3\xA9 \xE4\xB8\x96\xE7\x95\x8C \xF0\x9F\x8E\x89";  // "Café 世界 🎉"
    const auto n = static_cast<std::int64_t>(unicode::utf16Length(inserted));

    AXTextProbe before;
    AXTextProbe after;
    std::int32_t error = -100;
    std::optional<std::string> readBack;
    ASSERT_TRUE(subject_->run([&]() -> Awaitable<void> {
        const FocusSnapshot shown = co_await accessibility_layer_contract_detail::focusShowing(*subject_, *pid);
        (void)shown;
        const std::optional<AccessibleElementRef> element = co_await layer().focusedElement();
        if (!element) {
            co_return;
        }
        before = co_await layer().probe(*element);
        error = co_await layer().setSelectedText(*element, inserted);
        after = co_await layer().probe(*element);
        readBack = co_await subject_->textThroughLayer();
    }));
    EXPECT_EQ(error, AccessibilityError::success);
    EXPECT_EQ(before, (AXTextProbe{4, 0, 4}));
    EXPECT_EQ(after, (AXTextProbe{4 + n, 0, 4 + n}));
    EXPECT_EQ(AXInsertJudge::judge(before, after, n, false), AXInsertVerdict::verified);
    EXPECT_EQ(readBack, initial + inserted);
    EXPECT_EQ(subject_->textInApplication(), initial + inserted);
}

// The insertion's one-trip attempt: on a plain field, a read without a set asks nothing of the field, and a set
// lands between its two probes; on a password field it stops at the secure check, and nothing lands.
TEST_P(AccessibilityLayerAttemptContract, OneAttemptFillsAPlainFieldAndStopsAtASecureOne) {
    const bool secure = GetParam().kind == ContractFieldKind::password;
    const auto pid = subject_->focusField(GetParam().kind, "abc");
    ASSERT_TRUE(pid.has_value()) << "the target application did not start";
    AXSetAttempt look;
    AXSetAttempt attempt;
    ASSERT_TRUE(subject_->run([&]() -> Awaitable<void> {
        const FocusSnapshot shown = co_await accessibility_layer_contract_detail::focusShowing(*subject_, *pid);
        (void)shown;
        look = co_await layer().setFocusedSelectedText("ignored", false, false);
        attempt = co_await layer().setFocusedSelectedText(" d\xC3\xA9j\xC3\xA0", true, false);  // " déjà"
    }));
    EXPECT_TRUE(look.element.has_value());
    EXPECT_EQ(look.secure, secure);
    EXPECT_EQ(look.settable, std::nullopt);
    EXPECT_EQ(look.error, std::nullopt);

    EXPECT_TRUE(attempt.element.has_value());
    EXPECT_EQ(attempt.secure, secure);
    if (secure) {
        EXPECT_EQ(attempt.settable, std::nullopt);
        EXPECT_EQ(attempt.error, std::nullopt);
        EXPECT_EQ(attempt.after, std::nullopt);
        EXPECT_EQ(subject_->textInApplication(), "abc");
    } else {
        EXPECT_EQ(attempt.settable, true);
        EXPECT_EQ(attempt.before, (AXTextProbe{3, 0, 3}));
        EXPECT_EQ(attempt.error, AccessibilityError::success);
        EXPECT_EQ(attempt.after, (AXTextProbe{8, 0, 8}));
        EXPECT_EQ(subject_->textInApplication(), "abc d\xC3\xA9j\xC3\xA0");
    }
}

// With the application gone nothing is focused: no element, an empty snapshot, and an attempt that stops at once.
TEST_P(AccessibilityLayerNoFocusContract, NothingFocusedReportsNone) {
    const auto pid = subject_->focusField(GetParam().kind, "abc");
    ASSERT_TRUE(pid.has_value()) << "the target application did not start";
    ASSERT_TRUE(subject_->run([&]() -> Awaitable<void> {
        const FocusSnapshot shown = co_await accessibility_layer_contract_detail::focusShowing(*subject_, *pid);
        (void)shown;
    }));
    subject_->focusNothing();
    bool gone = false;
    FocusSnapshot snapshot;
    AXSetAttempt attempt;
    ASSERT_TRUE(subject_->run([&]() -> Awaitable<void> {
        gone = co_await accessibility_layer_contract_detail::focusGone(*subject_);
        snapshot = co_await layer().snapshot();
        attempt = co_await layer().setFocusedSelectedText("nowhere", true, true);
    }));
    EXPECT_TRUE(gone);
    EXPECT_EQ(snapshot.role, std::nullopt);
    EXPECT_EQ(snapshot.pid, std::nullopt);
    EXPECT_FALSE(snapshot.selectedTextSettable);
    EXPECT_FALSE(attempt.element.has_value());
    EXPECT_EQ(attempt.error, std::nullopt);
}

}  // namespace veska::testkit

// Instantiates every suite of the contract for the forms, each with the kinds of field its behaviour concerns.
#define VESKA_INSTANTIATE_ACCESSIBILITY_LAYER_CONTRACT(prefix, ...)                                            \
    using ::veska::testkit::AccessibilityLayerFocusContract;                                                   \
    using ::veska::testkit::AccessibilityLayerSetContract;                                                     \
    using ::veska::testkit::AccessibilityLayerAttemptContract;                                                 \
    using ::veska::testkit::AccessibilityLayerNoFocusContract;                                                 \
    INSTANTIATE_TEST_SUITE_P(prefix, AccessibilityLayerFocusContract,                                          \
                             ::testing::ValuesIn(::veska::testkit::accessibility_layer_contract_detail::cases( \
                                 {__VA_ARGS__}, {::veska::testkit::ContractFieldKind::singleLine,              \
                                                 ::veska::testkit::ContractFieldKind::multiLine,               \
                                                 ::veska::testkit::ContractFieldKind::password})),             \
                             ::veska::testkit::accessibility_layer_contract_detail::caseName);                 \
    INSTANTIATE_TEST_SUITE_P(prefix, AccessibilityLayerSetContract,                                            \
                             ::testing::ValuesIn(::veska::testkit::accessibility_layer_contract_detail::cases( \
                                 {__VA_ARGS__}, {::veska::testkit::ContractFieldKind::singleLine,              \
                                                 ::veska::testkit::ContractFieldKind::multiLine})),            \
                             ::veska::testkit::accessibility_layer_contract_detail::caseName);                 \
    INSTANTIATE_TEST_SUITE_P(prefix, AccessibilityLayerAttemptContract,                                        \
                             ::testing::ValuesIn(::veska::testkit::accessibility_layer_contract_detail::cases( \
                                 {__VA_ARGS__}, {::veska::testkit::ContractFieldKind::singleLine,              \
                                                 ::veska::testkit::ContractFieldKind::password})),             \
                             ::veska::testkit::accessibility_layer_contract_detail::caseName);                 \
    INSTANTIATE_TEST_SUITE_P(prefix, AccessibilityLayerNoFocusContract,                                        \
                             ::testing::ValuesIn(::veska::testkit::accessibility_layer_contract_detail::cases( \
                                 {__VA_ARGS__}, {::veska::testkit::ContractFieldKind::singleLine})),           \
                             ::veska::testkit::accessibility_layer_contract_detail::caseName)
