/*
 * Drives a weighing from scale readings to a submitted order as a state machine with one request
 * at a time. Reading sends each reading to Passed while m_step is not Idle. Otherwise Count
 * updates the zero and load runs, and the zero or loaded branch runs. Start records the step and
 * hands the request to the output. Complete accepts only the matching result, and Advance then
 * chains the readiness query, front capture, rear capture and the order, each Start issuing the
 * next step. Settled runs a deferred zero branch once nothing is in flight.
 */
#include "station/core/weigh_cycle.h"

#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <utility>

#include "station/core/session.h"

namespace {

QString PictureName(const QDateTime& t, const char* suffix) {
    return t.toString(QStringLiteral("yyyyMMddHHmmss")) + QLatin1String(suffix);
}

}  // namespace

TWeighCycle::TWeighCycle(TStationSession& session, TCycleOutput output)
    : m_session(session), m_out(std::move(output)) {}

void TWeighCycle::Reading(std::int32_t w) {
    if (InFlight()) {
        m_out.writeTrace(QStringLiteral("重量未处理完毕"));
        // Passed still counts the reading, so the runs keep advancing while a step is in flight.
        Passed(w);
        return;
    }
    Count(w);
    if (w > 0) {
        LoadedBranch(w);
    } else if (m_zeroRun >= kHoldReadings) {
        ZeroBranch();
    } else {
        // Fewer than kHoldReadings zeros leave WeightSubmitted set, so one stray zero frame under
        // a weighed truck does not unlock it.
        WeightList.clear();  // a load's readings start over, as at any zero
    }
}

void TWeighCycle::Count(std::int32_t w) {
    // An empty bridge reads a little below zero as often as above.
    if (w > 0) {
        m_zeroRun = 0;
        // The cap keeps the counter bounded while the >= kHoldReadings tests stay true.
        m_loadRun = std::min(m_loadRun + 1, kHoldReadings);
    } else {
        m_loadRun = 0;
        m_zeroRun = std::min(m_zeroRun + 1, kHoldReadings);
    }
}

void TWeighCycle::Passed(std::int32_t w) {
    Count(w);
    if (InFlight() && m_zeroRun >= kHoldReadings) m_emptiedInFlight = true;
    // Keeps the first reading more than 10 kg from m_weight. With m_weight 20000, a reading of
    // 19985 differs by 15 and is kept.
    if (m_step == TCycleStep::StatusQuery && !m_movedTo && !Steady(w, m_weight)) m_movedTo = w;
}

void TWeighCycle::Settled() {
    // Returns while any step is in flight, so a bridge that emptied during the capture chain waits
    // until the whole chain has ended.
    if (InFlight() || !m_emptiedInFlight) return;
    m_emptiedInFlight = false;
    ZeroBranch();
}

void TWeighCycle::Start(TCycleRequest request) {
    m_step = request.step;
    // Every request carries the session's weighbridge at the moment the step starts, whatever the
    // caller set.
    request.bulkId = m_session.DiBangInfo.bulkId;
    request.bulkName = m_session.DiBangInfo.bulkName;
    m_out.start(request);
}

void TWeighCycle::Fail() {
    // The step is reset before Settled, so a return to zero seen during the failed step is handled
    // at once.
    m_step = TCycleStep::Idle;
    m_out.writeTrace(QStringLiteral("====称重异常============================"));
    Settled();
}

void TWeighCycle::ZeroBranch() {
    WeightSubmitted = false;
    WeightList.clear();
    if (!ZeroSubmitted) {
        m_out.addLog(QStringLiteral("重量清零提交"));
        TCycleRequest r;
        r.step = TCycleStep::ZeroOrder;
        r.username = m_session.DiBangInfo.username;
        Start(r);
    }
}

bool TWeighCycle::Steady(std::int32_t a, std::int32_t b) {
    // Both values are widened before the subtraction, so extreme int32 values cannot overflow. For
    // example, 1000 and 1010 are steady, while 1000 and 1011 are not.
    return std::llabs(static_cast<long long>(a) - b) <= 10;
}

bool TWeighCycle::SpeakThrottled(std::uint64_t intervalMs) {
    const std::uint64_t now = m_out.tick();
    // Zero means nothing has been spoken yet. With an interval of 5000 and the last tick at 10000,
    // a tick of 15000 stays silent and 15001 speaks.
    if (LastSpeakTick != 0 && now - LastSpeakTick <= intervalMs) return false;
    LastSpeakTick = now;
    return true;
}

void TWeighCycle::LoadedBranch(std::int32_t w) {
    // A held load re-arms the zero order for the next return to zero.
    if (m_loadRun >= kHoldReadings) ZeroSubmitted = false;
    if (WeightSubmitted) {
        if (SpeakThrottled(5000)) {
            m_out.speak(QStringLiteral("称重完成请下磅"));
            m_out.addLog(QStringLiteral("称重完成请下磅"));
            m_out.writeTrace(QStringLiteral("重量已提交，等待为0的时候在进行称重"));
        }
        return;
    }
    TConfig& config = m_session.Config;
    WeightList.push_back(w);
    // The window is at least 100 readings. It is raised before the cap below is taken from
    // it: a count of 0 or less in the settings would otherwise empty the list at every
    // reading, and no truck would ever be weighed.
    if (config.weight_same_count < 100) config.weight_same_count = 100;
    const std::int64_t W = config.weight_same_count;
    // With W at 100, the list is cleared once it passes 5000 readings, which bounds the readings
    // of a load that never settles.
    if (static_cast<std::int64_t>(WeightList.size()) > W * 50) {
        WeightList.clear();
        return;
    }
    const std::size_t window = static_cast<std::size_t>(config.weight_same_count);
    if (WeightList.size() < window) return;

    bool stable = true;
    std::int32_t p = w;
    // Compares the newest W readings with the newest one. p is left at the first one that is off,
    // for the trace.
    for (std::size_t i = 0; i < window; ++i) {
        p = WeightList[WeightList.size() - 1 - i];
        if (!Steady(p, w)) {
            stable = false;
            break;
        }
    }
    if (!stable) {
        m_out.writeTrace(QStringLiteral("重量未满足稳定条件：%1千克 - %2千克").arg(w).arg(p));
        return;
    }
    m_weight = w;
    // Only readings taken during this query may cancel it.
    m_movedTo.reset();
    TCycleRequest r;
    r.step = TCycleStep::StatusQuery;
    r.bulkId = m_session.DiBangInfo.bulkId;
    Start(r);
}

void TWeighCycle::Ready() {
    WeightList.clear();
    m_out.speak(QStringLiteral("重量%1千克").arg(m_weight));
    m_out.addLog(QStringLiteral("==重量稳定了,开始拍照=="));
    // Cameras write to, and the order reads from, the same absolute folder.
    const QString picDir = m_session.AppPath + QStringLiteral("pic/");
    m_front = picDir + PictureName(m_out.now(), "_1.jpg");
    m_rear = picDir + PictureName(m_out.now(), "_2.jpg");
    m_frontKept.clear();
    m_rearKept.clear();
    TCycleRequest r;
    r.step = TCycleStep::FrontCapture;
    r.picturePath = m_front;
    Start(r);
}

void TWeighCycle::Complete(const TCycleResult& result) {
    // Results that are stale or duplicated are ignored, including any result that comes after
    // CutShort.
    if (result.step != m_step || !InFlight()) return;  // not the request in flight
    if (result.raised) {
        // No Advance runs here: no pictures are kept and WeightSubmitted stays false, so the load
        // is weighed again.
        Fail();
        return;
    }
    Advance(result);
    Settled();
}

void TWeighCycle::CutShort() {
    // m_step is reset before the checks, so nothing is in flight afterwards on every path.
    const TCycleStep step = std::exchange(m_step, TCycleStep::Idle);
    if (step != TCycleStep::FrontCapture && step != TCycleStep::RearCapture &&
        step != TCycleStep::Order)
        return;
    // A capture that was cut short does not count: its file may be half-written (the next
    // start removes it with the other leftovers).
    QString front = m_frontKept, rear = m_rearKept;
    // Without keepOrder, the kept picture paths are traced as they are.
    if (m_out.keepOrder) std::tie(front, rear) = m_out.keepOrder(m_weight, front, rear);
    QStringList pictures;
    for (const QString& p : {front, rear})
        if (!p.isEmpty()) pictures << p;
    m_out.writeTrace(
        (step == TCycleStep::Order
             ? QStringLiteral("程序退出时称重单正在提交, 是否已提交未知 (重量 %1 千克)，"
                              "已保留在 pic/unsent，%2")
             : QStringLiteral("程序退出时称重单未提交 (重量 %1 千克)，已保留在 pic/unsent，%2"))
            .arg(m_weight)
            .arg(pictures.isEmpty() ? QStringLiteral("没有照片")
                                    : QStringLiteral("照片: ") + pictures.join(u' ')));
}

void TWeighCycle::Advance(const TCycleResult& result) {
    switch (m_step) {
        case TCycleStep::ZeroOrder:
            m_step = TCycleStep::Idle;
            ZeroSubmitted = true;
            return;
        case TCycleStep::StatusQuery:
            m_step = TCycleStep::Idle;
            if (!result.ok) {
                m_out.addLog(QStringLiteral("请扫码后称重"));
                if (SpeakThrottled(4000)) m_out.speak(QStringLiteral("请扫码后称重"));
                WeightList.clear();
                return;
            }
            if (m_movedTo) {
                // The answer is about a load that is no longer there: its weight and pictures
                // taken now would not belong together.
                m_out.writeTrace(
                    QStringLiteral(
                        "磅上重量在查询期间变化 (%1千克 → %2千克)，本次称重作废，重新称重")
                        .arg(m_weight)
                        .arg(*m_movedTo));
                WeightList.clear();
                return;
            }
            Ready();
            return;
        case TCycleStep::FrontCapture: {
            // A capture counts when the library reports no error and a saved picture.
            m_out.addLog(result.ok ? QStringLiteral("==前拍照成功==")
                                   : QStringLiteral("==前拍照失败=="));
            // Ready cleared the kept paths, so a failed capture sends an empty path with the
            // order.
            if (result.ok) m_frontKept = m_front;
            TCycleRequest r;
            r.step = TCycleStep::RearCapture;
            r.picturePath = m_rear;
            Start(r);
            return;
        }
        case TCycleStep::RearCapture: {
            m_out.addLog(result.ok ? QStringLiteral("==后拍照成功==")
                                   : QStringLiteral("==后拍照失败=="));
            if (result.ok) m_rearKept = m_rear;
            TCycleRequest r;
            r.step = TCycleStep::Order;
            r.username = m_session.DiBangInfo.username;
            r.frontPath = m_frontKept;
            r.rearPath = m_rearKept;
            r.weight = m_weight;
            Start(r);
            return;
        }
        case TCycleStep::Order:
            m_step = TCycleStep::Idle;
            // Only ZeroBranch clears this lock.
            WeightSubmitted = true;  // locked whatever the outcome: no second order for this load
            if (result.ok) {
                // Removal results are ignored.
                for (const QString& path : {m_frontKept, m_rearKept})
                    if (!path.isEmpty()) m_out.removeFile(path);
            } else {
                QString front = m_frontKept, rear = m_rearKept;
                if (m_out.keepOrder) std::tie(front, rear) = m_out.keepOrder(m_weight, front, rear);
                m_out.writeTrace(QStringLiteral("重量提交失败,照片保留: %1 %2").arg(front, rear));
            }
            return;
        // Not reached from Complete, which returns on Idle first.
        case TCycleStep::Idle:
            return;
    }
}
