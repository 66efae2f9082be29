#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace veska::testkit {

// Whether the private test desktop (scripts/desktop-session.sh) is around: Xvfb with a window manager, the
// session and accessibility buses and a PulseAudio server with a null sink. Tests never use the user's own.
inline bool inDesktopSession() {
    const char* flag = std::getenv("VESKA_DESKTOP_SESSION");
    return flag != nullptr && std::string(flag) == "1";
}

inline std::string testSink() {
    const char* sink = std::getenv("VESKA_TEST_SINK");
    return sink != nullptr ? sink : "";
}

}  // namespace veska::testkit

// Skips the calling test, with the reason, outside the private test desktop.
#define VESKA_REQUIRE_DESKTOP_SESSION()                                                                  \
    do {                                                                                                 \
        if (!::veska::testkit::inDesktopSession()) {                                                     \
            GTEST_SKIP() << "needs the private test desktop: run it through scripts/desktop-session.sh " \
                            "(VESKA_DESKTOP_SESSION is not set)";                                        \
        }                                                                                                \
    } while (false)
