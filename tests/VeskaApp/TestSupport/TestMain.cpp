#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

// One GUI application for the whole run; the coordinator's tests never need a display.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
