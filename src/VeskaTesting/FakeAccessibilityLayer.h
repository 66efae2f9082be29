#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "VeskaCore/Support/Unicode.h"
#include "VeskaInput/Platform/AccessibilityLayer.h"

namespace veska::testkit {

// One text field of a pretend application, as the fake accessibility layer shows it. Offsets are UTF-16 units.
struct FakeField {
    std::optional<std::string> role = "AXTextField";
    std::optional<std::string> subrole;
    bool settable = true;
    std::optional<std::int32_t> pid = 4242;
    std::string text;
    std::int64_t caret = 0;
    std::int64_t selectionLength = 0;
    // What a set answers, and whether (and after how many further probes) its text lands.
    std::int32_t setError = 0;
    bool setLands = true;
    int landsAfterProbes = 0;
    // Whether probes can read the caret and the length.
    bool readable = true;
    // A length limit the field enforces, as a line edit does: a landing text is cut to fit.
    std::optional<std::int64_t> maxLength;
};

// The accessibility layer over pretend fields: the focused one (or none), snapshots scripted in turn for the
// tree-request scenarios, and a record of every tree request.
class FakeAccessibilityLayer final : public AccessibilityLayer {
public:
    bool secureInput = false;
    std::shared_ptr<FakeField> focused;
    // Snapshots given in turn; the last one repeats. Empty: the focused field's own snapshot.
    std::deque<FocusSnapshot> scriptedSnapshots;
    // The web-tree facts to answer; unset, the focused field's own: a native field, outside any web area, as the
    // desktop's layer reports a toolkit's field.
    std::optional<WebTreeFacts> tree;
    std::int32_t requestTreeAnswer = AccessibilityError::attributeUnsupported;
    std::vector<std::pair<std::int32_t, std::string>> treeRequests;
    int snapshotsTaken = 0;
    int setsCalled = 0;

    bool secureInputEnabled() override { return secureInput; }

    Awaitable<std::optional<AccessibleElementRef>> focusedElement() override {
        if (!focused) {
            co_return std::nullopt;
        }
        co_return AccessibleElementRef(std::make_shared<Element>(focused));
    }

    Awaitable<FocusSnapshot> snapshot() override {
        ++snapshotsTaken;
        if (!scriptedSnapshots.empty()) {
            FocusSnapshot next = scriptedSnapshots.front();
            if (scriptedSnapshots.size() > 1) {
                scriptedSnapshots.pop_front();
            }
            co_return next;
        }
        FocusSnapshot snapshot;
        snapshot.secureInputEnabled = secureInput;
        if (focused) {
            snapshot.role = focused->role;
            snapshot.subrole = focused->subrole;
            snapshot.selectedTextSettable = focused->settable;
            snapshot.pid = focused->pid;
        }
        co_return snapshot;
    }

    Awaitable<WebTreeFacts> webTree() override {
        if (tree) {
            co_return *tree;
        }
        WebTreeFacts facts;
        if (focused) {
            facts.role = focused->role;
        }
        co_return facts;
    }

    Awaitable<std::optional<std::string>> subrole(AccessibleElementRef element) override {
        co_return fieldOf(element).subrole;
    }

    Awaitable<std::optional<bool>> isSelectedTextSettable(AccessibleElementRef element) override {
        co_return fieldOf(element).settable;
    }

    Awaitable<AXTextProbe> probe(AccessibleElementRef element) override {
        FakeField& field = fieldOf(element);
        if (pendingLanding_ && pendingLanding_->field == &field && --pendingLanding_->probesLeft < 0) {
            land(field, pendingLanding_->text);
            pendingLanding_.reset();
        }
        if (!field.readable) {
            co_return AXTextProbe{};
        }
        co_return AXTextProbe{field.caret, field.selectionLength,
                              static_cast<std::int64_t>(unicode::utf16Length(field.text))};
    }

    Awaitable<std::int32_t> setSelectedText(AccessibleElementRef element, std::string text) override {
        ++setsCalled;
        FakeField& field = fieldOf(element);
        if (field.setLands) {
            if (field.landsAfterProbes == 0) {
                land(field, text);
            } else {
                pendingLanding_ = Landing{&field, text, field.landsAfterProbes};
            }
        }
        co_return field.setError;
    }

    Awaitable<std::optional<std::int32_t>> processId(AccessibleElementRef element) override {
        co_return fieldOf(element).pid;
    }

    Awaitable<std::int32_t> requestTree(std::int32_t pid, std::string attribute) override {
        treeRequests.emplace_back(pid, std::move(attribute));
        co_return requestTreeAnswer;
    }

private:
    struct Element final : AccessibleElement {
        explicit Element(std::shared_ptr<FakeField> f) : field(std::move(f)) {}
        std::shared_ptr<FakeField> field;
    };
    struct Landing {
        FakeField* field;
        std::string text;
        int probesLeft;
    };

    static FakeField& fieldOf(const AccessibleElementRef& element) {
        return *static_cast<const Element&>(*element).field;
    }

    static void land(FakeField& field, std::string text) {
        if (field.maxLength) {
            const auto room = *field.maxLength - static_cast<std::int64_t>(unicode::utf16Length(field.text)) +
                              field.selectionLength;
            if (room < static_cast<std::int64_t>(unicode::utf16Length(text))) {
                const auto cut =
                    unicode::byteOffsetOfUtf16(text, static_cast<std::size_t>(std::max<std::int64_t>(room, 0)));
                text.resize(cut.value_or(0));
            }
        }
        const auto start = unicode::byteOffsetOfUtf16(field.text, static_cast<std::size_t>(field.caret));
        const auto end =
            unicode::byteOffsetOfUtf16(field.text, static_cast<std::size_t>(field.caret + field.selectionLength));
        field.text = field.text.substr(0, start.value_or(field.text.size())) + text +
                     field.text.substr(end.value_or(field.text.size()));
        field.caret += static_cast<std::int64_t>(unicode::utf16Length(text));
        field.selectionLength = 0;
    }

    std::optional<Landing> pendingLanding_;
};

}  // namespace veska::testkit
