// TComm on a pseudo-terminal: burst boundaries, order, size limit, open failures.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "station/core/comm.h"
#include "station/core/frames.h"
#include "station/tests/station_testutil.h"
#include "testkit/testkit.h"

namespace {

// The test writes the indicator's bytes into the master side; TComm reads the slave.
class Pty : public testkit::Pty {
public:
    void Write(const QByteArray& bytes) {
        ASSERT_TRUE(testkit::Pty::Write(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
};

struct Delivery {
    QByteArray data;
    bool terminated;  // the byte after the data is 0
};

// A TComm on the pty with its deliveries collected on the main thread.
class CommFixture {
public:
    CommFixture(const Pty& pty, int intervalMs) {
        stationtest::App();
        comm.CommName = QString::fromStdString(pty.Path());
        comm.BaudRate = 4800;
        comm.ReadIntervalTimeout = intervalMs;
        comm.OnReceiveData = [this](TComm* sender, const char* buffer, std::uint16_t n) {
            EXPECT_EQ(sender, &comm);
            deliveries.push_back({QByteArray(buffer, n), buffer[n] == 0});
        };
    }
    // Runs the event loop until the delivered bytes reach total (or 10 s pass).
    void WaitForBytes(int total) {
        stationtest::RunEventsUntil([&] { return Bytes() >= total; }, 10000);
    }
    int Bytes() const {
        int n = 0;
        for (const auto& d : deliveries) n += static_cast<int>(d.data.size());
        return n;
    }
    QByteArray All() const {
        QByteArray all;
        for (const auto& d : deliveries) all += d.data;
        return all;
    }
    TComm comm;
    std::vector<Delivery> deliveries;
};

void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

const QByteArray kFrameA("\x02+0015600\x31\x39\x03", 12);
const QByteArray kFrameB("\x02+0000000\x31\x42\x03", 12);

TEST(Comm, BurstsEndedByAPauseLongerThanTheIntervalAreSplit) {
    for (const TMeterModel model : {TMeterModel::YH_A9, TMeterModel::KL_D2008}) {
        const int interval = MeterPortSettings(model).readIntervalTimeoutMs;
        SCOPED_TRACE(interval);
        Pty pty;
        CommFixture f(pty, interval);
        f.comm.StartComm();
        const QByteArray frames[] = {kFrameA, kFrameB, kFrameA};
        for (const auto& frame : frames) {
            pty.Write(frame);
            Pause(interval * 4 + 40);  // the pause that ends the burst
        }
        f.WaitForBytes(36);
        ASSERT_EQ(f.deliveries.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(f.deliveries[i].data, frames[i]);
            EXPECT_TRUE(f.deliveries[i].terminated);
        }
    }
}

TEST(Comm, BytesWithShortGapsMergeIntoOneDelivery) {
    // A frame trickling in: each gap well below the model's interval.
    struct Row {
        TMeterModel model;
        int chunk;  // bytes per write
        int gapMs;
    };
    const Row rows[] = {{TMeterModel::YH_A9, 1, 3}, {TMeterModel::KL_D2008, 6, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(MeterPortSettings(r.model).readIntervalTimeoutMs);
        Pty pty;
        CommFixture f(pty, MeterPortSettings(r.model).readIntervalTimeoutMs);
        f.comm.StartComm();
        for (int at = 0; at < kFrameA.size(); at += r.chunk) {
            pty.Write(kFrameA.mid(at, r.chunk));
            if (r.gapMs) Pause(r.gapMs);
        }
        f.WaitForBytes(12);
        ASSERT_EQ(f.deliveries.size(), 1u);
        EXPECT_EQ(f.deliveries[0].data, kFrameA);
    }
}

TEST(Comm, FloodIsCutInto1024ByteDeliveriesInOrder) {
    Pty pty;
    CommFixture f(pty, 50);
    f.comm.StartComm();
    QByteArray flood;
    for (int i = 0; i < 3000; ++i) flood += static_cast<char>(i % 251);
    pty.Write(flood.left(2000));
    pty.Write(flood.mid(2000));
    f.WaitForBytes(flood.size());
    EXPECT_EQ(f.All(), flood);
    EXPECT_GE(f.deliveries.size(), 3u);
    for (const auto& d : f.deliveries) {
        EXPECT_LE(d.data.size(), TComm::kMaxRead);
        EXPECT_TRUE(d.terminated);
    }
}

TEST(Comm, NullBytesAreDelivered) {
    Pty pty;
    CommFixture f(pty, 10);
    f.comm.StartComm();
    const QByteArray frame(
        "\x02+00\x00"
        "5600019\x03",
        12);
    pty.Write(frame);
    f.WaitForBytes(12);
    ASSERT_EQ(f.deliveries.size(), 1u);
    EXPECT_EQ(f.deliveries[0].data, frame);
}

TEST(Comm, OpenFailuresRaise) {
    Pty pty;
    stationtest::App();
    struct Row {
        const char* name;
        QString commName;
    };
    const Row rows[] = {
        {"missing port", "/nonexistent/vemora-port"},
        {"not a serial line", "/dev/null"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TComm comm;
        comm.CommName = r.commName;
        EXPECT_THROW(comm.StartComm(), ECommError);
        EXPECT_FALSE(comm.IsOpen());
    }

    TComm first;
    first.CommName = QString::fromStdString(pty.Path());
    first.StartComm();
    EXPECT_THROW(first.StartComm(), ECommError);  // already open
    EXPECT_TRUE(first.IsOpen());

    TComm second;  // the same port, held by the first
    second.CommName = first.CommName;
    EXPECT_THROW(second.StartComm(), ECommError);

    first.StopComm();
    EXPECT_NO_THROW(second.StartComm());
}

TEST(Comm, DestroyedWithDeliveriesQueued) {
    Pty pty;
    stationtest::App();
    int calls = 0;
    {
        TComm comm;
        comm.CommName = QString::fromStdString(pty.Path());
        comm.ReadIntervalTimeout = 1;
        comm.OnReceiveData = [&calls](TComm*, const char*, std::uint16_t) { ++calls; };
        comm.StartComm();
        pty.Write(kFrameA);
        Pause(100);  // lets the reader queue the delivery; the event loop does not run
    }
    QCoreApplication::processEvents();  // the queued delivery died with its TComm
    EXPECT_EQ(calls, 0);
}

}  // namespace
