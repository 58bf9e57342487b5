// SIGTERM while a weighing hangs at a cloud that stopped answering: the station stops in its
// controller's order (the hung exchange cancelled, previews and port stopped, the trace lines
// flushed) and its last trace line reaches the debug channel.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QPlainTextEdit>
#include <QTimer>
#include <csignal>

#include "station/core/http.h"
#include "station/core/station_controller.h"
#include "station/ui/startup.h"
#include "station/ui/tests/ui_testutil.h"
#include "testkit/channel_reader.h"
#include "testkit/testkit.h"

namespace {

// One account with a single weighbridge, bulkId 1001, which the operator picks at index 0.
const char* kSite = R"({"accounts":[{"username":"demo","password":"demo123",
  "companyName":"青山物流","isMember":1,"endtime":"2027-12-31 23:59:59","handwareInfo":[
  {"username":"demo","bulkName":"一号磅","meterType":"YH_A9","cameraType":"IPC","bulkId":"1001"}
  ]}]})";

// The fault name is posted as plain text to the site cloud's /sim/fault endpoint; the result is
// true only on a 200 reply.
bool SetFault(int port, const std::string& fault) {
    THttpRequest req;
    req.url = "http://127.0.0.1:" + std::to_string(port) + "/sim/fault";
    req.contentType = "text/plain";
    req.body = fault;
    return HttpPost(req).status == 200;
}

// True once a line of this process with text arrived.
bool Arrived(testkit::ChannelReader& reader, const std::string& text, int timeoutMs) {
    // The wait asks for one more line at a time, so each line gets its own timeoutMs. Lines from
    // other processes on the channel are skipped by pid, and the search gives up the first time no
    // further line arrives in time.
    const std::uint32_t self = static_cast<std::uint32_t>(::getpid());
    for (std::size_t n = 1;; ++n) {
        const auto lines = reader.WaitFor(n, timeoutMs);
        if (lines.size() < n) return false;
        const testkit::Line& l = lines[n - 1];
        if (l.pid == self && l.text == text) return true;
    }
}

TEST(StationStop, SigtermDuringAHungWeighingStopsInOrderAndFlushesTheTraces) {
    // Each signal runs a whole station with a fresh reader, fixture and site, and all three must
    // stop it the same way.
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        testkit::ChannelReader reader;  // the monitor's place
        ASSERT_TRUE(reader.Opened());
        TMainSeams seams;
        seams.speak = [](const QString&) {};
        uitest::StationFixture station(std::move(seams));
        TStationController& controller = station.Controller();
        const std::string link = station.File("com1");
        // 600000 steady readings at 30 ms keep the truck on the bridge for hours, so the weighing
        // hangs on the silent cloud and never ends because the truck left.
        const auto site = uitest::StartOneTruckSite(station, kSite,
                                                    "zero 600\nsteady 15600 600000\n", "1001", 30);
        ASSERT_TRUE(site->Ready());
        uitest::WriteWeighbridge(station, "一号磅", *site, link);

        testkit::qt::DialogAnswerer boxes;
        // Index 0 is the only weighbridge in kSite.
        uitest::TOperator op(QStringLiteral("demo"), QStringLiteral("demo123"), 0);
        enum class TStep { Login, Hang, Signalled } step = TStep::Login;
        QDeadlineTimer deadline(30000);
        QString logPane;
        QTimer operatorTimer;
        operatorTimer.setInterval(20);
        QObject::connect(&operatorTimer, &QTimer::timeout, [&] {
            TMainCore* core = controller.Core();
            // On the deadline the log pane is kept for the failure message, and the controller is
            // stopped with 1 so the run ends instead of waiting forever.
            if (deadline.hasExpired()) {
                if (auto* main = uitest::FindWindow(QStringLiteral("fMain")))
                    logPane =
                        main->findChild<QPlainTextEdit*>(QStringLiteral("RzMemo1"))->toPlainText();
                operatorTimer.stop();
                controller.Stop(1);
            } else if (step == TStep::Login && op.Step() && core) {
                // From now on the cloud takes requests and never answers.
                ASSERT_TRUE(SetFault(site->CloudPort(), "silent"));
                step = TStep::Hang;
            } else if (step == TStep::Hang && core && core->Cycle.InFlight()) {
                // The signal is raised only once a weigh cycle has a request in flight, so the
                // stop has a hung exchange to cancel. The timer stops first so that no further
                // step runs during shutdown.
                step = TStep::Signalled;
                operatorTimer.stop();
                ::raise(sig);
            }
        });
        operatorTimer.start();
        EXPECT_EQ(RunStation(uitest::App(), controller), 0);
        EXPECT_EQ(step, TStep::Signalled) << logPane.toStdString();
        EXPECT_EQ(controller.Stage(), TStationController::TStage::Stopped);
        EXPECT_EQ(controller.Core(), nullptr);  // port, previews and worker gone
        // The closing trace line of this process must reach the channel within 5 s, which shows
        // the traces were flushed before the end.
        EXPECT_TRUE(Arrived(reader, "[MZ] 程序结束", 5000));
        ::unsetenv("VEMORA_SERVICE");
    }
}

}  // namespace
