// Test programs of the windows: one QApplication for all cases (offscreen in CI), ACE kept
// initialised as the program's own objects would, and the look of the program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>

#include "monitor/regex/regex_matcher.h"
#include "monitor/ui/run_windowed.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // QSettings fixes its folder at first use: give the whole run one of its own.
    QTemporaryDir profile;
    ::setenv("XDG_CONFIG_HOME", profile.path().toLocal8Bit().constData(), 1);
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    SetUpApplicationLook();
    CAceInitHolder ace;
    return RUN_ALL_TESTS();
}
