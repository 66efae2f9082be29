#pragma once

#include <memory>
#include <string>

#include <asio/any_io_executor.hpp>

#include "VeskaInput/Platform/RegisteredHotkey.h"
#include "VeskaLinux/Keyboard/X11HotkeyGrab.h"

class QSocketNotifier;

namespace veska {

// The registered hot key of an X11 desktop: an X11HotkeyGrab whose connection a Qt socket notifier watches;
// edges are posted to `mainExecutor`. The key code goes through the shared key-code table. The connection is
// opened at the first registration and kept. Main thread only (it needs a Qt event loop there).
class XGrabHotkey final : public RegisteredHotkey {
public:
    XGrabHotkey(asio::any_io_executor mainExecutor, EdgeHandler onEdge, std::string displayName = {});
    ~XGrabHotkey() override;
    XGrabHotkey(const XGrabHotkey&) = delete;
    XGrabHotkey& operator=(const XGrabHotkey&) = delete;

    Result<Ok, std::string> registerCombination(HotkeyCode key, HotkeyModifiers modifiers) override;
    void unregister() override;
    bool isRegistered() const override { return grab_ && grab_->isGrabbed(); }

private:
    void readEdges();

    asio::any_io_executor mainExecutor_;
    EdgeHandler onEdge_;
    std::string displayName_;
    std::unique_ptr<X11HotkeyGrab> grab_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace veska
