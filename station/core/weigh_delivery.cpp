// The port's deliveries: TMainCore::Comm1ReceiveData and the frames it hands to the cycle.
#include <cstring>

#include "station/core/frames.h"
#include "station/core/main_core.h"

namespace {

constexpr std::uint16_t kFrame = 12;

// The values of one frame up to its first zero byte (at most 12).
std::vector<int> FrameValues(const char* frame) {
    const std::size_t n = ::strnlen(frame, kFrame);
    std::vector<int> values;
    for (std::size_t i = 0; i < n; ++i) values.push_back(static_cast<unsigned char>(frame[i]));
    return values;
}

}  // namespace

void TMainCore::Comm1ReceiveData(TComm* /*Sender*/, const char* Buffer,
                                 std::uint16_t BufferLength) {
    LastDataTick = m_seams.tick();
    if (Buffer == nullptr) {
        m_seams.writeTrace(Cycle.InFlight()         ? QStringLiteral("重量未处理完毕")
                           : BufferLength != kFrame ? QStringLiteral("重量: 非法长度过长退出")
                                                    : QStringLiteral("重量无效指针退出1"));
        return;
    }
    const TFrameSplitter::TCut cut = m_frameSplitter.Cut(Buffer, BufferLength);
    if (!cut.frames.empty()) tmr_ReadingStale.start();
    if (Cycle.InFlight()) {
        CountLineNoise(cut.dropped, false);
        // Shown, but not weighed: the cycle decides on readings after its step completed. It
        // still learns of a bridge that emptied meanwhile.
        for (const QByteArray& frame : cut.frames) PassFrame(frame.constData());
        m_seams.writeTrace(QStringLiteral("重量未处理完毕"));
        return;
    }
    CountLineNoise(cut.dropped, cut.rejected);
    if (cut.rejected) return;
    try {
        bool shownOnly = false;
        for (const QByteArray& frame : cut.frames) {
            if (Cycle.InFlight()) {
                // A step started within this delivery: the rest is shown, traced once.
                PassFrame(frame.constData());
                shownOnly = true;
                continue;
            }
            HandleFrame(frame.constData());
        }
        if (shownOnly) m_seams.writeTrace(QStringLiteral("重量未处理完毕"));
    } catch (...) {
        m_seams.writeTrace(QStringLiteral("====称重异常============================"));
    }
}

void TMainCore::CountLineNoise(std::size_t droppedBytes, bool rejected) {
    m_droppedBytes += droppedBytes;
    if (rejected) ++m_rejectedDeliveries;
    if ((m_droppedBytes == 0 && m_rejectedDeliveries == 0) || tmr_DroppedBytes.isActive()) return;
    const std::uint64_t now = m_seams.tick();
    if (m_droppedTraceTick != 0 && now - m_droppedTraceTick < 1000) {
        tmr_DroppedBytes.start(static_cast<int>(1000 - (now - m_droppedTraceTick)));
        return;
    }
    TraceLineNoise();
}

void TMainCore::TraceLineNoise() {
    if (m_droppedBytes == 0 && m_rejectedDeliveries == 0) return;
    m_droppedTraceTick = m_seams.tick();
    if (m_rejectedDeliveries == 1)
        m_seams.writeTrace(QStringLiteral("重量: 非法长度过长退出"));
    else if (m_rejectedDeliveries > 1)
        m_seams.writeTrace(
            QStringLiteral("重量: 非法长度过长退出 (%1 次)").arg(m_rejectedDeliveries));
    if (m_droppedBytes > 0)
        m_seams.writeTrace(QStringLiteral("重量: 丢弃不成帧的字节 %1").arg(m_droppedBytes));
    m_droppedBytes = 0;
    m_rejectedDeliveries = 0;
}

void TMainCore::PassFrame(const char* frame) {
    const TMeterModel model = MeterModelOf(Session.DiBangInfo.meterType);
    if (model == TMeterModel::None) {
        Cycle.Passed(0);  // no model: weight 0, as HandleFrame reads it
        return;
    }
    const std::vector<int> values = FrameValues(frame);
    if (values.size() != kFrame) return;
    const std::int32_t w =
        model == TMeterModel::KL_D2008 ? DecodeKLD2008(values) : DecodeYHA9(values);
    if (OnWeightShown) OnWeightShown(QString::number(w));
    Cycle.Passed(w);
}

void TMainCore::HandleFrame(const char* frame) {
    std::int32_t w = 0;
    const TMeterModel model = MeterModelOf(Session.DiBangInfo.meterType);
    if (model != TMeterModel::None) {
        const std::vector<int> values = FrameValues(frame);
        if (values.size() != kFrame) {
            // A frame with a zero byte is no weight: it leaves the cycle as it was.
            m_seams.writeTrace(QStringLiteral("数据解析异常"));
            return;
        }
        w = model == TMeterModel::KL_D2008 ? DecodeKLD2008(values) : DecodeYHA9(values);
        if (OnWeightShown) OnWeightShown(QString::number(w));
    }
    Cycle.Reading(w);
}
