/*
 * Asks the front browser or Electron application to expose its accessibility tree and re-reads the
 * focus until it settles or the tries run out. prime() sets the first attribute and stores its
 * error code in once_. focusForRouting() picks up from there, tries what is left and records the
 * attempt. blindPaste() later reads that record to fill in the facts for its verdict. once_ has no
 * lock and each co_await lets other work run in between, so the calls belong on one executor.
 */
#include "VeskaInput/ChromeAX/ChromeAccessibility.h"

#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include <asio/awaitable.hpp>

#include "VeskaCore/Runtime/CancelledError.h"
#include "VeskaCore/Transport/VeskaClock.h"

namespace veska {

namespace chrome_accessibility_detail {

// The error_code overload reports a file system error without throwing, and such an error counts
// as a missing file.
bool fileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// The view points into the application's own string, so it must not outlive the application. An
// empty id becomes none, which the family test answers with false.
std::optional<std::string_view> idOf(const FrontmostApplication& application) {
    if (application.applicationId.empty()) {
        return std::nullopt;
    }
    return std::string_view(application.applicationId);
}

}  // namespace chrome_accessibility_detail

// An empty exists function falls back to fileExists(). The accessibility layer, the probe and the
// clock are held by reference.
ChromeAccessibility::ChromeAccessibility(Dependencies dependencies)
    : accessibility_(dependencies.accessibility),
      frontmost_(dependencies.frontmost),
      clock_(dependencies.clock),
      ownPid_(dependencies.ownPid),
      exists_(dependencies.exists ? std::move(dependencies.exists)
                                  : std::function<bool(const std::string&)>(chrome_accessibility_detail::fileExists)) {}

FocusInfo ChromeAccessibility::classifyAlone(const FocusSnapshot& snapshot) {
    return FocusInfo::classify(snapshot.role, snapshot.subrole, snapshot.selectedTextSettable,
                               snapshot.secureInputEnabled, snapshot.pid, std::nullopt);
}

bool ChromeAccessibility::isElectron(const FrontmostApplication& application) {
    if (!application.pid) {
        return false;
    }
    const std::string executable = application.executablePath;
    // The probe runs, if at all, before this call returns, so its reference to the local path does
    // not dangle. Later calls for the same process id use the cached answer.
    return once_.isElectron(*application.pid, [&] { return ChromeAXOnce::hasElectronResources(executable, exists_); });
}

bool ChromeAccessibility::isFamily(const FrontmostApplication& application) {
    return ChromeAXOnce::isChromium(chrome_accessibility_detail::idOf(application)) || isElectron(application);
}

bool ChromeAccessibility::wants(const FrontmostApplication& application, const FocusInfo& focus) {
    // Tested first so that a focus that is already editable or secure never costs an Electron
    // probe.
    if (ChromeAXOnce::settled(focus)) {
        return false;
    }
    const auto id = chrome_accessibility_detail::idOf(application);
    // A known Chromium id satisfies ChromeAXOnce::wants() alone, so the file lookup is skipped for
    // it.
    const bool electron = ChromeAXOnce::isChromium(id) ? false : isElectron(application);
    return ChromeAXOnce::wants(id, electron, focus);
}

bool ChromeAccessibility::frontIsChromiumFamily() {
    const auto front = frontmost_.frontmostApplication();
    return front && isFamily(*front);
}

Awaitable<void> ChromeAccessibility::prime() {
    const auto front = frontmost_.frontmostApplication();
    if (!front || !front->pid) {
        co_return;
    }
    const FocusSnapshot snapshot = co_await accessibility_.snapshot();
    // mayPrime() is asked after the snapshot wait, so an attempt claimed during that wait is
    // noticed and no priming follows it.
    if (wants(*front, classifyAlone(snapshot)) && once_.mayPrime(*front->pid)) {
        const std::int32_t pid = *front->pid;
        const std::int32_t error =
            co_await accessibility_.requestTree(pid, std::string(rawValue(ChromeAXOnce::Attribute::manual)));
        // Stored before the callback runs, so a callback that looks at once() already finds the
        // process primed.
        once_.recordPrime(pid, error);
        if (onPrime) {
            onPrime(pid, error);
        }
    }
}

// Waits before each read, because the application needs time to build its tree after a request.
// Ten tries of 50 ms make about 500 ms plus the reads when nothing settles. The latest snapshot is
// returned either way, with true if it settled.
Awaitable<std::pair<FocusSnapshot, bool>> ChromeAccessibility::reread(FocusSnapshot snapshot) {
    for (int attempt = 0; attempt < ChromeAXOnce::requeryAttempts; ++attempt) {
        // A cancelled wait is swallowed and the loop goes on to the next read. Leaving here would
        // skip record() in focusForRouting(), and the process would stay in flight.
        try {
            co_await clock_.sleep(ChromeAXOnce::requeryIntervalNs);
        } catch (const CancelledError&) {
        }
        snapshot = co_await accessibility_.snapshot();
        if (ChromeAXOnce::settled(classifyAlone(snapshot))) {
            co_return std::pair<FocusSnapshot, bool>(snapshot, true);
        }
    }
    co_return std::pair<FocusSnapshot, bool>(snapshot, false);
}

Awaitable<ChromeAccessibility::Routing> ChromeAccessibility::focusForRouting() {
    FocusSnapshot snapshot = co_await accessibility_.snapshot();
    const auto front = frontmost_.frontmostApplication();
    // claim() must stay last because it changes state. An application that fails an earlier test
    // keeps its one attempt for later.
    if (!front || !front->pid || !wants(*front, classifyAlone(snapshot)) || !once_.claim(*front->pid)) {
        co_return Routing{snapshot, std::nullopt};
    }
    const std::int32_t pid = *front->pid;
    auto started = once_.start(pid);
    std::vector<ChromeAXOnce::Attribute> tried = std::move(started.first);
    std::map<ChromeAXOnce::Attribute, std::int32_t> errors = std::move(started.second);
    const bool primed = !tried.empty();
    bool settled = false;
    // A primed application has already been asked, so it gets a round of re-reads before the
    // second attribute is tried. If that settles the focus, next() gives none and no further
    // request is made.
    if (primed) {
        auto reread1 = co_await reread(snapshot);
        snapshot = reread1.first;
        settled = reread1.second;
    }
    // For a process that was not primed and never settles this runs twice, manual then enhanced,
    // each with its re-reads. That is 20 waits of 50 ms, about one second. A primed one has the
    // same bound, with its first round spent above.
    while (const auto attribute = ChromeAXOnce::next(tried, settled)) {
        tried.push_back(*attribute);
        const std::int32_t error = co_await accessibility_.requestTree(pid, std::string(rawValue(*attribute)));
        errors[*attribute] = error;
        auto again = co_await reread(snapshot);
        snapshot = again.first;
        settled = again.second;
    }
    ChromeAXOnce::Result result;
    result.pid = pid;
    // Manual has a code by now, either from start() or from the first pass of the loop.
    const auto manual = errors.find(ChromeAXOnce::Attribute::manual);
    result.manualError = manual != errors.end() ? manual->second : 0;
    if (const auto enhanced = errors.find(ChromeAXOnce::Attribute::enhanced); enhanced != errors.end()) {
        result.enhancedError = enhanced->second;
    }
    result.settled = settled;
    result.primed = primed;
    // Ends the in-flight state opened by claim(), and comes before the callback so that once()
    // already shows the attempt.
    once_.record(result);
    if (onAttempt) {
        onAttempt(result);
    }
    co_return Routing{snapshot, result};
}

Awaitable<ChromeAccessibility::Blind> ChromeAccessibility::blindPaste(FinalRoute route, FocusInfo focus,
                                                                      std::optional<std::int32_t> takeStartPid) {
    FocusRouting::BlindPasteFacts facts;
    facts.route = route;
    facts.focus = focus;
    facts.takeStartPid = takeStartPid;
    facts.ownPid = ownPid_;
    facts.secureInput = accessibility_.secureInputEnabled();
    const auto front = frontmost_.frontmostApplication();
    if (front && front->pid) {
        facts.focusPid = front->pid;
        facts.frontIsChromiumFamily = isFamily(*front);
        const auto record = once_.attempted.find(*front->pid);
        // Stays false when no attempt is on record, so a process that was never asked does not
        // count as unsettled.
        facts.attemptRanUnsettled = record != once_.attempted.end() && !record->second.settled;
        // The web tree is read only when both facts hold. Otherwise webTreeAbsent keeps its
        // default.
        if (facts.frontIsChromiumFamily && facts.attemptRanUnsettled) {
            const WebTreeFacts tree = co_await accessibility_.webTree();
            facts.webTreeAbsent = ChromeAXOnce::webTreeAbsent(tree.role, tree.isAppElement, tree.inWebArea);
        }
    }
    co_return Blind{FocusRouting::blindPaste(facts), facts.focusPid};
}

}  // namespace veska
