// The port's deliveries: TMainCore::Comm1ReceiveData and the frames it hands to the cycle.
#include <cstring>

#include "station/core/frames.h"
#include "station/core/main_core.h"

namespace {

constexpr std::uint16_t kFrame = 12;
constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;

// A delivery of two or more frames that are each whole: 12 bytes from STX to ETX.
bool WholeFrames(const char* buffer, std::uint16_t length) {
    if (length <= kFrame || length % kFrame != 0) return false;
    for (std::uint16_t at = 0; at < length; at += kFrame)
        if (buffer[at] != kStx || buffer[at + kFrame - 1] != kEtx) return false;
    return true;
}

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
    if (Cycle.InFlight()) {
        // Shown, but not weighed: the cycle decides on readings after its step completed.
        if (Buffer != nullptr && (BufferLength == kFrame || WholeFrames(Buffer, BufferLength)))
            for (std::uint16_t at = 0; at < BufferLength; at += kFrame) ShowFrame(Buffer + at);
        m_seams.writeTrace(QStringLiteral("重量未处理完毕"));
        return;
    }
    if (BufferLength != kFrame && (Buffer == nullptr || !WholeFrames(Buffer, BufferLength))) {
        m_seams.writeTrace(QStringLiteral("重量: 非法长度过长退出"));
        return;
    }
    try {
        if (Buffer == nullptr) {
            m_seams.writeTrace(QStringLiteral("重量无效指针退出1"));
            return;
        }
        for (std::uint16_t at = 0; at < BufferLength; at += kFrame) HandleFrame(Buffer + at);
    } catch (...) {
        m_seams.writeTrace(QStringLiteral("====称重异常============================"));
    }
}

void TMainCore::ShowFrame(const char* frame) {
    const TMeterModel model = MeterModelOf(Session.DiBangInfo.meterType);
    const std::vector<int> values = FrameValues(frame);
    if (model == TMeterModel::None || values.size() != kFrame) return;
    const std::int32_t w = model == TMeterModel::KL_D2008 ? DecodeKLD2008(values) : DecodeYHA9(values);
    if (OnWeightShown) OnWeightShown(QString::number(w));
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
