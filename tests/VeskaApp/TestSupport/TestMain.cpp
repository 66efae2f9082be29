#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "TestSupport/RelaunchProbe.h"

// One GUI application for the whole run; the coordinator's tests never need a display. The program also stands in
// for the program the relaunch helper starts (RelaunchProbe.h).
int main(int argc, char** argv) {
    if (const auto probe = veska::testkit::runRelaunchProbe(argc, argv)) {
        return *probe;
    }
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
