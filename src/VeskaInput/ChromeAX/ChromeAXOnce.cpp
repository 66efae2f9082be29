/*
 * Decides which applications to ask for an accessibility tree and which attribute to try next, and
 * remembers per process what was done. The static functions are pure rules, while the members work
 * on containers keyed by process id. A process may first pass mayPrime() and recordPrime(). Its
 * full attempt then goes through claim(), start(), next() until that gives none, and record().
 * Between claim() and record() the process is in flight, and both a second claim and a priming are
 * refused.
 */
#include "VeskaInput/ChromeAX/ChromeAXOnce.h"

#include <array>

namespace veska {

namespace chrome_ax_once_detail {

// The separator test stops a name from matching the start of a longer word. With '.',
// "com.google.Chrome.beta" matches "com.google.Chrome" but "com.google.Chromecast" does not. The
// size test comes first so that the index stays in range.
bool exactOrFollowedBy(std::string_view id, std::string_view name, char separator) {
    return id == name || (id.size() > name.size() && id.substr(0, name.size()) == name && id[name.size()] == separator);
}

constexpr std::array<std::string_view, 4> kMacVariantFamilies{"com.microsoft.edgemac", "com.brave.Browser",
                                                              "com.vivaldi.Vivaldi", "com.operasoftware.Opera"};
constexpr std::array<std::string_view, 6> kLinuxFamilies{"google-chrome",  "chromium", "brave-browser",
                                                         "microsoft-edge", "vivaldi",  "opera"};

// Keeps the trailing slash so that a relative path can be appended. "/opt/app/run" gives
// "/opt/app/", and a bare "run" gives an empty string, which hasElectronResources() takes as a no.
std::string parentFolder(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

}  // namespace chrome_ax_once_detail

namespace cao = chrome_ax_once_detail;

std::string_view rawValue(ChromeAXOnce::Attribute attribute) {
    return attribute == ChromeAXOnce::Attribute::manual ? "AXManualAccessibility" : "AXEnhancedUserInterface";
}

std::optional<ChromeAXOnce::Attribute> ChromeAXOnce::Result::attribute() const {
    // Manual wins when both sets succeeded. Since manualError starts at 0, a default-constructed
    // Result also answers manual.
    if (manualError == 0) {
        return Attribute::manual;
    }
    if (enhancedError && *enhancedError == 0) {
        return Attribute::enhanced;
    }
    return std::nullopt;
}

bool ChromeAXOnce::isChrome(std::optional<std::string_view> id) {
    return id && cao::exactOrFollowedBy(*id, "com.google.Chrome", '.');
}

bool ChromeAXOnce::isChromium(std::optional<std::string_view> id) {
    if (!id) {
        return false;
    }
    if (isChrome(id) || *id == "company.thebrowser.Browser" || *id == "org.chromium.Chromium") {
        return true;
    }
    for (const std::string_view family : cao::kMacVariantFamilies) {
        if (cao::exactOrFollowedBy(*id, family, '.')) {
            return true;
        }
    }
    for (const std::string_view family : cao::kLinuxFamilies) {
        // A browser started with a profile folder of its own names it after a space: "chromium (/tmp/profile)".
        if (cao::exactOrFollowedBy(*id, family, '-') || cao::exactOrFollowedBy(*id, family, ' ')) {
            return true;
        }
    }
    return false;
}

bool ChromeAXOnce::hasElectronFramework(std::optional<std::string_view> bundlePath,
                                        const std::function<bool(const std::string&)>& exists) {
    if (!bundlePath) {
        return false;
    }
    std::string path(*bundlePath);
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return exists(path + std::string(electronFramework));
}

bool ChromeAXOnce::hasElectronResources(std::optional<std::string_view> executablePath,
                                        const std::function<bool(const std::string&)>& exists) {
    if (!executablePath || executablePath->empty()) {
        return false;
    }
    const std::string folder = cao::parentFolder(*executablePath);
    return !folder.empty() && exists(folder + std::string(electronResources));
}

bool ChromeAXOnce::wants(std::optional<std::string_view> id, bool isElectron, const FocusInfo& focus) {
    return (isChromium(id) || isElectron) && !focus.isEditableTextField && !focus.isSecure;
}

std::optional<ChromeAXOnce::Attribute> ChromeAXOnce::next(const std::vector<Attribute>& tried, bool isSettled) {
    if (isSettled) {
        return std::nullopt;
    }
    // While unsettled, an empty list gives manual, {manual} gives enhanced and {manual, enhanced}
    // gives none. A caller that appends each answer to the list therefore stops after at most two
    // steps.
    if (tried.empty()) {
        return Attribute::manual;
    }
    if (tried.size() == 1 && tried.front() == Attribute::manual) {
        return Attribute::enhanced;
    }
    return std::nullopt;
}

bool ChromeAXOnce::settled(const FocusInfo& focus) { return focus.isEditableTextField || focus.isSecure; }

bool ChromeAXOnce::webTreeAbsent(std::optional<std::string_view> role, bool isAppElement, bool inWebArea) {
    // Being outside a web area is enough for true, whatever the role. A missing role counts as
    // absent too.
    return !role || isAppElement || *role == "AXWindow" || *role == "AXApplication" || !inWebArea;
}

bool ChromeAXOnce::isElectron(std::int32_t pid, const std::function<bool()>& probe) {
    // A false answer is cached like a true one, so the probe runs once per process id and later
    // changes on disk go unnoticed.
    if (const auto known = electron.find(pid); known != electron.end()) {
        return known->second;
    }
    const bool answer = probe();
    electron[pid] = answer;
    return answer;
}

bool ChromeAXOnce::claim(std::int32_t pid) {
    if (attempted.contains(pid) || inFlight.contains(pid)) {
        return false;
    }
    // The id stays here until record() removes it, so a caller that got true must end with
    // record().
    inFlight.insert(pid);
    return true;
}

void ChromeAXOnce::record(const Result& result) {
    inFlight.erase(result.pid);
    attempted[result.pid] = result;
}

bool ChromeAXOnce::mayPrime(std::int32_t pid) const {
    // Reserves nothing. The process counts as primed only once recordPrime() has stored its code.
    return !attempted.contains(pid) && !inFlight.contains(pid) && !primed.contains(pid);
}

// A failure code is stored as well, so a failed priming is not repeated and still counts as the
// first attribute tried.
void ChromeAXOnce::recordPrime(std::int32_t pid, std::int32_t manualError) { primed[pid] = manualError; }

std::pair<std::vector<ChromeAXOnce::Attribute>, std::map<ChromeAXOnce::Attribute, std::int32_t>> ChromeAXOnce::start(
    std::int32_t pid) const {
    // A priming that ended with code 5 gives {manual} and {manual: 5}, so next() goes on to
    // enhanced. Without a priming both parts are empty and next() begins with manual.
    if (const auto found = primed.find(pid); found != primed.end()) {
        return {{Attribute::manual}, {{Attribute::manual, found->second}}};
    }
    return {};
}

}  // namespace veska
