/*
 * Runs the shared accessibility layer contract against the fake layer. The subject plays the
 * application as well: it builds a field, gives it to the layer as the focused one and keeps its
 * own pointer, so the contract can compare the text seen through the layer with the text in the
 * field. Coroutine bodies run on a private io_context that is polled once per run.
 */
#include "VeskaTesting/Contracts/AccessibilityLayerContract.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/Support/Unicode.h"
#include "VeskaTesting/FakeAccessibilityLayer.h"

namespace veska::testkit {
namespace {

// The fake layer over pretend fields, each made as a toolkit shows its kind of field.
class FakeAccessibilityContractSubject final : public AccessibilityLayerContractSubject {
public:
    AccessibilityLayer& layer() override { return layer_; }

    std::optional<std::int32_t> focusField(ContractFieldKind kind, const std::string& text) override {
        field_ = std::make_shared<FakeField>();
        field_->role = kind == ContractFieldKind::multiLine ? "AXTextArea" : "AXTextField";
        // A password field keeps the single-line role and differs only in its subrole.
        if (kind == ContractFieldKind::password) {
            field_->subrole = std::string(FocusInfo::secureSubrole);
        }
        field_->text = text;
        // The caret starts at the end of the text, counted in UTF-16 units and not in bytes.
        field_->caret = static_cast<std::int64_t>(unicode::utf16Length(text));
        layer_.focused = field_;
        return field_->pid;
    }

    // Only the layer loses the field. The subject keeps its pointer, so textInApplication can
    // still read the text.
    void focusNothing() override { layer_.focused.reset(); }

    std::optional<std::string> textInApplication() override {
        return field_ ? std::optional<std::string>(field_->text) : std::nullopt;
    }

    Awaitable<std::optional<std::string>> textThroughLayer() override {
        if (!layer_.focused) {
            co_return std::nullopt;
        }
        co_return layer_.focused->text;
    }

    bool run(const std::function<Awaitable<void>()>& body) override {
        bool done = false;
        // The coroutine reaches its captures through the lambda object, so the lambda is a named
        // local and not a temporary. The flag is set only after the body completes; a body still
        // suspended after the poll makes run return false.
        auto wrapped = [&]() -> Awaitable<void> {
            co_await body();
            done = true;
        };
        Task::spawn(io_.get_executor(), wrapped());
        io_.restart();
        io_.poll();
        return done;
    }

    // The fake shows every change at once: nothing is ever worth waiting for.
    Awaitable<void> pause() override { co_return; }

private:
    asio::io_context io_;
    FakeAccessibilityLayer layer_;
    std::shared_ptr<FakeField> field_;
};

VESKA_INSTANTIATE_ACCESSIBILITY_LAYER_CONTRACT(
    Fake,
    AccessibilityLayerContractForm{"FakeLayer", [] { return std::make_unique<FakeAccessibilityContractSubject>(); }});

}  // namespace
}  // namespace veska::testkit
