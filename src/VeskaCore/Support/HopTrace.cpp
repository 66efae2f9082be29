/*
 * Keeps one nanosecond stamp per hop in a shared array of atomics. mark() fills the slot its Point
 * indexes and line() prints the slots in enum order. A final has to begin with finalHandled,
 * because that stamp empties the slots of the final before it.
 */
#include "VeskaCore/Support/HopTrace.h"

#include <time.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace veska {

namespace hop_trace_detail {

// Must stay in the order of HopTrace::Point, since line() pairs names and stamps by index. A Point
// added without a name here leaves a null pointer at the end.
constexpr std::array<const char*, static_cast<std::size_t>(HopTrace::Point::count)> kPointNames{
    "finalHandled", "finalPublished", "finalApplied", "probesRead", "insertStarted",
    "runBegan",     "focusRead",      "setBegan",     "runEnded",   "outcomeHeard"};

std::array<std::atomic<std::int64_t>, static_cast<std::size_t>(HopTrace::Point::count)> stamps{};

bool readEnabled() {
    const char* value = std::getenv("VESKA_HOP_TRACE");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace hop_trace_detail

bool HopTrace::enabled() {
    // Read once, on the first call from whichever thread; later changes to the environment have no
    // effect.
    static const bool on = hop_trace_detail::readEnabled();
    return on;
}

void HopTrace::mark(Point point) {
    if (!enabled()) {
        return;
    }
    // CLOCK_MONOTONIC, as the benchmark's stand-in and entry stamp theirs.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 5 s and 250 ns become 5000000250.
    const std::int64_t ns = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    // A new final's first stamp clears the last one's, so no stale hop shows in its line.
    if (point == Point::finalHandled) {
        for (auto& stamp : hop_trace_detail::stamps) {
            stamp.store(0, std::memory_order_relaxed);
        }
    }
    hop_trace_detail::stamps[static_cast<std::size_t>(point)].store(ns, std::memory_order_release);
}

std::string HopTrace::line() {
    if (!enabled()) {
        return {};
    }
    std::string text = "hop-trace:";
    for (std::size_t index = 0; index < hop_trace_detail::stamps.size(); ++index) {
        text += ' ';
        text += hop_trace_detail::kPointNames[index];
        text += '=';
        text += std::to_string(hop_trace_detail::stamps[index].load(std::memory_order_acquire));
    }
    return text;
}

}  // namespace veska
