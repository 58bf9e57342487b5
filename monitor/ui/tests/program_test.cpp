// The real program with its windows, offscreen: a copy of Sirelo in a folder of its own, so
// that its settings file and log folder land there.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include "monitor/ui/tests/ui_test_support.h"
#include "platform/dbwin.h"

namespace uitest {
namespace {

// Starts a copy of Sirelo with its windows, offscreen, from the case's folder.
void StartWindowed(const CaseFolder& folder, QProcess& sirelo) {
    const QString exe = folder.ModuleDir() + "Sirelo";
    ASSERT_TRUE(QFile::copy(ProgramPath("Sirelo"), exe));
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", folder.Path() + "/config");
    env.insert("XDG_RUNTIME_DIR", folder.Path() + "/run");
    sirelo.setProcessEnvironment(env);
    sirelo.setProcessChannelMode(QProcess::ForwardedChannels);
    sirelo.start(exe, {});
    ASSERT_TRUE(sirelo.waitForStarted(10000));
}

TEST(Program, StartsWindowedCapturesAfterTheChooserConfirmedItselfAndLogsBesideItself) {
    CaseFolder folder;
    QProcess sirelo;
    ASSERT_NO_FATAL_FAILURE(StartWindowed(folder, sirelo));

    // The frame writes the autostart entry before the chooser opens.
    EXPECT_TRUE(WaitUntil([&] { return QFile::exists(folder.AutostartEntry()); }));
    // Nobody answers the chooser: it confirms itself after ten seconds, then capture starts
    // and every line is logged beside the program.
    const std::string probe = "program probe line";
    auto logged = [&] {
        QProcess::execute(ProgramPath("dbgout"), {QString::fromStdString(probe)});
        return folder.LogText().find(probe) != std::string::npos;
    };
    EXPECT_TRUE(WaitUntil(logged, std::chrono::seconds(40)));
    EXPECT_EQ(sirelo.state(), QProcess::Running);

    // SIGTERM ends it as its close command does: threads stopped, the channel's objects
    // removed with the last reader.
    sirelo.terminate();
    ASSERT_TRUE(sirelo.waitForFinished(10000));
    EXPECT_EQ(sirelo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sirelo.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(platform::dbwin::ReaderPresencePath())));
}

// A stop while the chooser still waits for its answer ends the program too.
TEST(Program, EndsOnSigtermWhileTheChooserIsOpen) {
    CaseFolder folder;
    QProcess sirelo;
    ASSERT_NO_FATAL_FAILURE(StartWindowed(folder, sirelo));
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(folder.AutostartEntry()); }));
    sirelo.terminate();
    ASSERT_TRUE(sirelo.waitForFinished(8000));
    EXPECT_EQ(sirelo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sirelo.exitCode(), 0);
}

}  // namespace
}  // namespace uitest
