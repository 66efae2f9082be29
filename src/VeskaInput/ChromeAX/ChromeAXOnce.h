#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VeskaInput/FinalRouting/FocusInfo.h"

namespace veska {

// The bookkeeping and pure rules of asking Chromium-family browsers and Electron applications for their
// accessibility tree: which applications belong to the family, whether to ask, which switch to try next, and per
// process whether it was primed at take start and whether its one full attempt at take end ran and settled.
// Records are kept for the life of the object and never removed (a reused process id counts as handled).
// Plain value; not thread-safe.
struct ChromeAXOnce {
    // The focus is re-read at most this often, this far apart, after each switch is set.
    static constexpr int requeryAttempts = 10;
    static constexpr std::uint64_t requeryIntervalNs = 50'000'000;
    // What marks an Electron application: inside a macOS bundle, and beside a Linux executable.
    static constexpr std::string_view electronFramework = "Contents/Frameworks/Electron Framework.framework";
    static constexpr std::string_view electronResources = "resources/app.asar";

    enum class Attribute { manual, enhanced };

    // The record of one full attempt.
    struct Result {
        std::int32_t pid = 0;
        // Error code of the first switch's set (at priming or in this attempt); 0 is success.
        std::int32_t manualError = 0;
        // Error code of the second switch's set; none when it was not tried.
        std::optional<std::int32_t> enhancedError;
        // The focus became editable or secure during the re-reads.
        bool settled = false;
        // The process had been primed at take start.
        bool primed = false;

        bool setOK() const { return manualError == 0 || (enhancedError && *enhancedError == 0); }
        std::optional<Attribute> attribute() const;

        friend bool operator==(const Result&, const Result&) = default;
    };

    std::map<std::int32_t, Result> attempted;
    std::set<std::int32_t> inFlight;
    std::map<std::int32_t, std::int32_t> primed;
    std::map<std::int32_t, bool> electron;

    // The family, by application identifier: the macOS bundle identifiers of Chrome, Arc, Chromium, Edge, Brave,
    // Vivaldi and Opera (exactly, or followed by "." where the family has variants), and the Linux application
    // ids of Chrome, Chromium, Brave, Edge, Vivaldi and Opera (exactly, or followed by "-" or " ":
    // "google-chrome-beta", "chromium (/tmp/profile)" for a browser with its own profile folder).
    static bool isChrome(std::optional<std::string_view> applicationId);
    static bool isChromium(std::optional<std::string_view> applicationId);
    // A bundle holding the Electron framework; none gives false.
    static bool hasElectronFramework(std::optional<std::string_view> bundlePath,
                                     const std::function<bool(const std::string&)>& exists);
    // An executable with Electron's packed application beside it; none or empty gives false.
    static bool hasElectronResources(std::optional<std::string_view> executablePath,
                                     const std::function<bool(const std::string&)>& exists);

    // Ask for the tree: the family or Electron, and the focus is neither editable nor secure.
    static bool wants(std::optional<std::string_view> applicationId, bool isElectron, const FocusInfo& focus);
    // None once settled; the first switch first, then the second; none after both.
    static std::optional<Attribute> next(const std::vector<Attribute>& tried, bool settled);
    static bool settled(const FocusInfo& focus);
    static bool webTreeAbsent(std::optional<std::string_view> role, bool isAppElement, bool inWebArea);

    // The cached Electron answer for the process, running `probe` the first time.
    bool isElectron(std::int32_t pid, const std::function<bool()>& probe);
    // Starts the one full attempt for the process: false when it ran or runs already.
    bool claim(std::int32_t pid);
    void record(const Result& result);
    bool mayPrime(std::int32_t pid) const;
    void recordPrime(std::int32_t pid, std::int32_t manualError);
    // What priming already did: the first switch with its error code when the process was primed.
    std::pair<std::vector<Attribute>, std::map<Attribute, std::int32_t>> start(std::int32_t pid) const;

    friend bool operator==(const ChromeAXOnce&, const ChromeAXOnce&) = default;
};

// "AXManualAccessibility", "AXEnhancedUserInterface".
std::string_view rawValue(ChromeAXOnce::Attribute attribute);

}  // namespace veska
