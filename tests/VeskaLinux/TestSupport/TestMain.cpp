#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstdlib>

#include "TestSupport/DesktopSession.h"

// One GUI application for the whole run (the clipboard needs it). Outside the private test desktop it uses the
// offscreen platform, so nothing reaches a display that is not the tests' own.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!veska::testing::inDesktopSession()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
