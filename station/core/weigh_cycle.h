#pragma once
// TWeighCycle: the weigh cycle as a state machine, free of threads, windows and devices.
//
// Readings go in (Reading), the exchanges it wants come out as requests (TCycleOutput::Start)
// and their outcomes come back in (Complete). While an exchange is in flight the cycle weighs
// no reading: it traces "重量未处理完毕" and decides only on readings that arrive after the step
// completed. It does remember whether the bridge emptied meanwhile: when the steps in flight are
// over, such a return to zero is handled as the zero branch below (unlock, zero order), so a
// truck that drove on while the cloud was slow is weighed as any other.
// Texts, traces, speech and the order of effects are those of the station's cycle:
//   zero      (a reading at or below 0) empty the list; once the bridge has read zero
//             kHoldReadings times in a row also unlock, and one zero order per return to zero
//   loaded    a return to zero sends its zero order only after the bridge has read a load
//             kHoldReadings times in a row; when locked: "称重完成请下磅" (at most every 5 s);
//             else collect; above W×50
//             readings start over; W below 100 is raised to 100; when the newest W readings
//             lie within 10 kg of the newest: readiness query
//   moved     ready, but a reading during the query lay more than 10 kg from the weight
//             asked about (the truck left, another drove on): nothing is taken or sent, a
//             trace says why, the list is emptied and the cycle weighs what is there now
//   ready     list emptied, "重量<w>千克" spoken, front capture, rear capture, the order, lock;
//             an accepted order's pictures are removed, a refused one's are kept for review
//   not ready "请扫码后称重" logged (spoken at most every 4 s), list emptied
//   stopped   (CutShort) a weighing whose pictures were being taken or whose order was in
//             flight is kept for review and traced
// An exchange that raised ends the step with "====称重异常============================".
//
// Threads: main thread only (the owner runs the requests elsewhere and completes on the main
// thread). Lifetime: owned by the main core; the session it reads outlives it.

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

struct TStationSession;

enum class TCycleStep { Idle, StatusQuery, FrontCapture, RearCapture, Order, ZeroOrder };

// One exchange the cycle asks for.
struct TCycleRequest {
    TCycleStep step = TCycleStep::Idle;
    QString bulkId;  // the bound weighbridge when the step started (every step)
    QString bulkName;
    QString picturePath;  // FrontCapture, RearCapture: the file to write
    QString username;     // Order, ZeroOrder
    QString frontPath;    // Order: the pictures that count (empty = none)
    QString rearPath;
    std::int32_t weight = 0;  // Order (0 for ZeroOrder)
};

// Its outcome.
struct TCycleResult {
    TCycleStep step = TCycleStep::Idle;
    bool ok = false;          // ready / picture saved without error / order accepted
    bool raised = false;      // the exchange raised instead of answering
    bool fileFailed = false;  // a capture: the camera answered, the picture could not be written
};

// The cycle's effects, called on the main thread in the order they happen.
struct TCycleOutput {
    std::function<std::uint64_t()> tick;  // monotonic ms
    std::function<QDateTime()> now;       // local time for picture names
    std::function<void(const QString&)> speak;
    std::function<void(const QString&)> addLog;
    std::function<void(const QString&)> writeTrace;
    std::function<void(const TCycleRequest&)> start;  // run the exchange, then Complete
    std::function<bool(const QString& path)> removeFile;
    // Keeps a refused or failed order for review; returns where its pictures went.
    std::function<std::pair<QString, QString>(std::int32_t weight, const QString& front,
                                              const QString& rear)>
        keepOrder;
};

class TWeighCycle {
public:
    // Readings in a row that make the bridge empty, or loaded again, for the lock and the zero
    // order. One garbled frame that reads 0 under a truck just weighed would otherwise unlock it
    // and weigh it a second time; an empty bridge that flickers by a division would send a
    // zero order at every flicker.
    static constexpr int kHoldReadings = 3;

    TWeighCycle(TStationSession& session, TCycleOutput output);

    // One decoded reading (0 for "no weight"). While a step is in flight it is traced and only
    // remembered (as by Passed).
    void Reading(std::int32_t w);
    // A reading that came while a step was in flight, traced by the caller: not weighed, but the
    // cycle remembers that the bridge emptied.
    void Passed(std::int32_t w);
    // The outcome of the request in flight.
    void Complete(const TCycleResult& result);
    // The station stops with its exchange cancelled. A weighing past its readiness answer (a
    // capture or the order in flight) is kept for review as a failed order is, with the
    // pictures whose capture completed, and traced; the order in flight may have reached the
    // service, which the trace says. Nothing is in flight afterwards.
    void CutShort();

    TCycleStep Step() const { return m_step; }
    bool InFlight() const { return m_step != TCycleStep::Idle; }

    // The cycle's state under the design's names.
    std::vector<std::int32_t> WeightList;
    bool WeightSubmitted = false;
    bool ZeroSubmitted = false;
    std::uint64_t LastSpeakTick = 0;

private:
    // Counts a reading into the runs of zero and loaded readings.
    void Count(std::int32_t w);
    void ZeroBranch();
    void LoadedBranch(std::int32_t w);
    void Ready();
    void Advance(const TCycleResult& result);
    bool SpeakThrottled(std::uint64_t intervalMs);
    // Two readings within the 10 kg that count as one weight.
    static bool Steady(std::int32_t a, std::int32_t b);
    void Start(TCycleRequest request);
    void Fail();
    // The steps in flight are over: a return to zero seen meanwhile is handled now.
    void Settled();

    TStationSession& m_session;
    TCycleOutput m_out;
    TCycleStep m_step = TCycleStep::Idle;
    std::int32_t m_weight = 0;  // the reading the step in flight weighs
    QString m_front, m_rear;    // the picture files of this weighing
    QString m_frontKept, m_rearKept;
    bool m_emptiedInFlight = false;  // the bridge read zero (held) while steps were in flight
    int m_zeroRun = 0;               // readings at or below 0 in a row, up to kHoldReadings
    int m_loadRun = 0;               // readings above 0 in a row, up to kHoldReadings
    // The first reading during the readiness query that left the weight asked about, if any.
    std::optional<std::int32_t> m_movedTo;
};
