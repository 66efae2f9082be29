#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "VeskaCore/Runtime/Awaitable.h"
#include "VeskaInput/ChromeAX/ChromeAXOnce.h"
#include "VeskaInput/FinalRouting/FocusRouting.h"
#include "VeskaInput/Focus/FocusSnapshot.h"
#include "VeskaInput/Platform/AccessibilityLayer.h"
#include "VeskaInput/Platform/FrontmostApplicationProbe.h"

namespace veska {

class VeskaClock;

// Asks a Chromium-family browser or an Electron application in front for its accessibility tree, early at take
// start (the priming) and fully once at take end, at most once per process for the life of this object, and
// re-reads the focus after each request until it turns out editable or secure. It also gathers the facts of the
// blind-paste decision. Where the platform has no run-time switch (Linux: such applications expose their tree
// only when started with --force-renderer-accessibility), each request answers an error code, the re-reads
// still run and the attempt is recorded unsettled, so the blind-paste rules apply as they would elsewhere.
//
// Thread: one executor for every call (FieldInsertion's accessibility thread); the callbacks are called there,
// synchronously. Errors: none; an unreadable focus or
// a vanished application makes the tests false. Ownership: the dependencies must outlive this object.
class ChromeAccessibility {
public:
    struct Dependencies {
        AccessibilityLayer& accessibility;
        FrontmostApplicationProbe& frontmost;
        VeskaClock& clock;
        std::int32_t ownPid = 0;
        // Whether a file exists (the Electron test); the file system's by default.
        std::function<bool(const std::string&)> exists;
    };

    struct Routing {
        FocusSnapshot snapshot;
        std::optional<ChromeAXOnce::Result> attempt;
    };
    struct Blind {
        FocusRouting::BlindPaste verdict = FocusRouting::BlindPaste::notBubbleRoute;
        std::optional<std::int32_t> frontPid;
    };

    explicit ChromeAccessibility(Dependencies dependencies);

    // At take start: asks the front application once for its tree when it is of the family and its focus is not
    // a text field yet.
    Awaitable<void> prime();
    // At take end: the focus snapshot to route by, after the one full attempt if one runs now, and its record.
    Awaitable<Routing> focusForRouting();
    // The blind-paste verdict for the route and the focus, and the front process.
    Awaitable<Blind> blindPaste(FinalRoute route, FocusInfo focus, std::optional<std::int32_t> takeStartPid);
    bool frontIsChromiumFamily();

    const ChromeAXOnce& once() const { return once_; }

    std::function<void(const ChromeAXOnce::Result&)> onAttempt;
    std::function<void(std::int32_t pid, std::int32_t errorCode)> onPrime;

private:
    bool isElectron(const FrontmostApplication& application);
    bool isFamily(const FrontmostApplication& application);
    bool wants(const FrontmostApplication& application, const FocusInfo& focus);
    Awaitable<std::pair<FocusSnapshot, bool>> reread(FocusSnapshot snapshot);
    static FocusInfo classifyAlone(const FocusSnapshot& snapshot);

    AccessibilityLayer& accessibility_;
    FrontmostApplicationProbe& frontmost_;
    VeskaClock& clock_;
    std::int32_t ownPid_;
    std::function<bool(const std::string&)> exists_;
    ChromeAXOnce once_;
};

}  // namespace veska
