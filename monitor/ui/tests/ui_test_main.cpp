// Test programs of the windows: one QApplication for all cases (offscreen in CI), ACE kept
// initialised as the program's own objects would, and the look of the program (the offscreen
// platform comes from the test environment every test program links).
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "monitor/regex/regex_matcher.h"
#include "monitor/ui/run_windowed.h"
#include "testkit/testkit.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // QSettings fixes its folder at first use: give the whole run one of its own.
    testkit::TempDir profile;
    ::setenv("XDG_CONFIG_HOME", profile.Path().c_str(), 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    SetUpApplicationLook();
    CAceInitHolder ace;
    return RUN_ALL_TESTS();
}
