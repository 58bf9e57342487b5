// The real program with its windows, offscreen: a copy of Sirelo in a folder of its own, so
// that its settings file and log folder land there.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <optional>

#include "monitor/ui/tests/ui_test_support.h"
#include "platform/dbwin.h"
#include "testkit/testkit.h"

namespace uitest {
namespace {

// Copies Sirelo into the case's folder; its path there, or empty when the copy failed.
QString CopySirelo(const CaseFolder& folder) {
    const QString exe = folder.ModuleDir() + "Sirelo";
    if (!QFile::copy(ProgramPath("Sirelo"), exe)) return {};
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return exe;
}

// Starts a copy of Sirelo with its windows, offscreen, from the case's folder; its error output
// goes to errorFile when one is named.
void StartWindowed(const CaseFolder& folder, QProcess& sirelo, const QString& errorFile = {}) {
    const QString exe = CopySirelo(folder);
    ASSERT_FALSE(exe.isEmpty());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", folder.Path() + "/config");
    env.insert("XDG_RUNTIME_DIR", folder.Path() + "/run");
    sirelo.setProcessEnvironment(env);
    if (errorFile.isEmpty()) {
        sirelo.setProcessChannelMode(QProcess::ForwardedChannels);
    } else {
        sirelo.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        sirelo.setStandardErrorFile(errorFile, QIODevice::Append);
    }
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

// A second monitor from the same folder says "只能运行一个实例" in a box of its own and ends
// when it is closed; a stop signal while the box is open ends it too, with the same status,
// and the first one goes on.
TEST(Program, ASecondInstanceEndsOnEveryStopWhileItsBoxIsOpen) {
    CaseFolder folder;
    QProcess first;
    ASSERT_NO_FATAL_FAILURE(StartWindowed(folder, first));
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(folder.AutostartEntry()); }));
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        const QString errors = folder.Path() + "/second.err";
        QFile::remove(errors);
        QFile::remove(folder.ModuleDir() + "Sirelo");  // copied again beside the running one
        QProcess second;
        ASSERT_NO_FATAL_FAILURE(StartWindowed(folder, second, errors));
        // The box is open once the program has come that far: give it a moment.
        EXPECT_FALSE(second.waitForFinished(1500));
        ::kill(static_cast<pid_t>(second.processId()), signal);
        ASSERT_TRUE(second.waitForFinished(10000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 1);
        QFile err(errors);
        ASSERT_TRUE(err.open(QIODevice::ReadOnly));
        const QByteArray said = err.readAll();
        EXPECT_FALSE(said.contains("Sanitizer")) << said.toStdString();
    }
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);
}

// Nobody reads the program's error output (a full pipe): the log store's word there, when it
// cannot write, holds up neither the capture nor the stop.
TEST(Program, UnreadErrorOutputHoldsUpNothing) {
    CaseFolder folder;
    testkit::WriteFile((folder.ModuleDir() + "Log").toStdString(), "not a folder");
    const QString fifo = folder.Path() + "/err";
    testkit::FullFifo err(fifo.toStdString());
    ASSERT_TRUE(err.Ok());
    QProcess sirelo;
    ASSERT_NO_FATAL_FAILURE(StartWindowed(folder, sirelo, fifo));
    // Capture starts once the chooser has confirmed itself.
    const std::string probe = "probe";
    ASSERT_TRUE(WaitUntil([&] { return platform::dbwin::WriteLine(1, probe.data(), probe.size()); },
                          std::chrono::seconds(40)));
    // More lines than the log store's queue holds: a store held up by its error output would
    // hold the capture, and each writer line would wait 10 s.
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedChannels);
    writer.start(ProgramPath("dbgout"), {"--run", "--", "seq", "-f", "e%g", "9000"});
    EXPECT_TRUE(writer.waitForFinished(30000));
    EXPECT_EQ(writer.exitCode(), 0);
    if (writer.state() != QProcess::NotRunning) {
        writer.kill();
        writer.waitForFinished(5000);
    }
    sirelo.terminate();
    EXPECT_TRUE(sirelo.waitForFinished(10000));
    EXPECT_EQ(sirelo.exitCode(), 0);
    if (sirelo.state() != QProcess::NotRunning) {
        sirelo.kill();
        sirelo.waitForFinished(5000);
    }
}

// The reader of the program's error output has gone (a pipe into a logger that ended): Qt's
// warnings at start and the log store's word there fail, and end nothing.
TEST(Program, AGoneErrorReaderEndsNothing) {
    CaseFolder folder;
    testkit::WriteFile((folder.ModuleDir() + "Log").toStdString(), "not a folder");
    const QString exe = CopySirelo(folder);
    ASSERT_FALSE(exe.isEmpty());
    const std::string base = folder.Path().toStdString();
    testkit::ChildProcess sirelo(
        {exe.toStdString()},
        {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + base + "/config",
         "XDG_RUNTIME_DIR=" + base + "/run"},
        testkit::ChildProcess::Stderr::readerGone);
    ASSERT_TRUE(sirelo.Running());
    // Capture starts once the chooser has confirmed itself; then the store has its say.
    const std::string probe = "probe";
    EXPECT_TRUE(WaitUntil([&] { return platform::dbwin::WriteLine(1, probe.data(), probe.size()); },
                          std::chrono::seconds(40)));
    int taken = 0;
    for (int i = 0; i < 20; ++i) taken += platform::dbwin::WriteLine(1, probe.data(), probe.size());
    EXPECT_EQ(taken, 20);
    sirelo.Signal(SIGTERM);
    EXPECT_EQ(sirelo.WaitForExit(std::chrono::seconds(10)), std::optional<int>(0));
}

}  // namespace
}  // namespace uitest
