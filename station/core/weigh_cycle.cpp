// The weigh cycle: TMainCore::Comm1ReceiveData and its branches.
#include <QDir>
#include <QFile>
#include <cstdlib>
#include <cstring>

#include "station/core/frames.h"
#include "station/core/main_core.h"
#include "station/uMap.h"

namespace {

// Clears a flag when the scope ends, however it ends.
class ClearOnExit {
public:
    explicit ClearOnExit(bool& flag) : m_flag(flag) {}
    ~ClearOnExit() { m_flag = false; }
    ClearOnExit(const ClearOnExit&) = delete;
    ClearOnExit& operator=(const ClearOnExit&) = delete;

private:
    bool& m_flag;
};

QString PictureName(const QDateTime& t, const char* suffix) {
    return t.toString(QStringLiteral("yyyyMMddHHmmss")) + QLatin1String(suffix);
}

}  // namespace

void TMainCore::Comm1ReceiveData(TComm* /*Sender*/, const char* Buffer,
                                 std::uint16_t BufferLength) {
    LastDataTick = m_seams.tick();
    m_seams.pumpMessages();
    if (Processing) {
        m_seams.writeTrace(QStringLiteral("重量未处理完毕"));
        return;
    }
    if (BufferLength != 12) {
        m_seams.writeTrace(QStringLiteral("重量: 非法长度过长退出"));
        return;
    }
    ClearOnExit clear(Processing);
    try {
        if (Buffer == nullptr) {
            m_seams.writeTrace(QStringLiteral("重量无效指针退出1"));
            return;
        }
        Processing = true;
        HandleFrame(Buffer);
    } catch (...) {
        m_seams.writeTrace(QStringLiteral("====称重异常============================"));
    }
}

TMainCore::Delivery TMainCore::HandleFrame(const char* Buffer) {
    // The bytes before the first zero byte; a delivery of 12 bytes is followed by one, so at
    // most 13 bytes are looked at.
    const std::size_t n = ::strnlen(Buffer, 13);
    if (n > 12) {
        m_seams.writeTrace(QStringLiteral("重量: 非法长度过长退出2"));
        return Delivery::End;
    }
    std::vector<int> frame;
    for (std::size_t i = 0; i < n; ++i) frame.push_back(static_cast<unsigned char>(Buffer[i]));

    std::int32_t w = 0;
    const TMeterModel model = MeterModelOf(DiBangInfo.meterType);
    if (model != TMeterModel::None) {
        if (frame.size() != 12) {
            // A frame with a zero byte is no weight: it leaves the cycle as it was.
            m_seams.writeTrace(QStringLiteral("数据解析异常"));
            return Delivery::End;
        }
        w = model == TMeterModel::KL_D2008 ? DecodeKLD2008(frame) : DecodeYHA9(frame);
        if (OnWeightShown) OnWeightShown(QString::number(w));
    }
    if (w == 0) {
        ZeroBranch();
    } else {
        LoadedBranch(w);
    }
    return Delivery::Continue;
}

void TMainCore::ZeroBranch() {
    WeightSubmitted = false;
    WeightList.clear();
    if (!ZeroSubmitted) {
        m_seams.addLog(QStringLiteral("重量清零提交"));
        m_seams.submitWeighOrder(DiBangInfo.username, QString(), QString(), 0);
        ZeroSubmitted = true;
    }
}

bool TMainCore::SpeakThrottled(std::uint64_t intervalMs) {
    const std::uint64_t now = m_seams.tick();
    if (LastSpeakTick != 0 && now - LastSpeakTick <= intervalMs) return false;
    LastSpeakTick = now;
    return true;
}

void TMainCore::LoadedBranch(std::int32_t w) {
    ZeroSubmitted = false;
    if (WeightSubmitted) {
        if (SpeakThrottled(5000)) {
            m_seams.speak(QStringLiteral("称重完成请下磅"));
            m_seams.addLog(QStringLiteral("称重完成请下磅"));
            m_seams.writeTrace(QStringLiteral("重量已提交，等待为0的时候在进行称重"));
        }
        return;
    }
    WeightList.push_back(w);
    const std::int64_t W = Config.weight_same_count;
    if (static_cast<std::int64_t>(WeightList.size()) > W * 50) {
        WeightList.clear();
        return;
    }
    if (Config.weight_same_count < 100) Config.weight_same_count = 100;
    const std::size_t window = static_cast<std::size_t>(Config.weight_same_count);
    if (WeightList.size() < window) return;

    bool stable = true;
    std::int32_t p = w;
    for (std::size_t i = 0; i < window; ++i) {
        p = WeightList[WeightList.size() - 1 - i];
        if (std::llabs(static_cast<long long>(p) - w) > 10) {
            stable = false;
            break;
        }
    }
    if (!stable) {
        m_seams.writeTrace(QStringLiteral("重量未满足稳定条件：%1千克 - %2千克").arg(w).arg(p));
        return;
    }
    if (!m_seams.getBulkStatus(DiBangInfo.bulkId)) {
        m_seams.addLog(QStringLiteral("请扫码后称重"));
        if (SpeakThrottled(4000)) m_seams.speak(QStringLiteral("请扫码后称重"));
        WeightList.clear();
        return;
    }
    CaptureAndSubmit(w);
}

void TMainCore::CaptureAndSubmit(std::int32_t w) {
    WeightList.clear();
    m_seams.speak(QStringLiteral("重量%1千克").arg(w));
    m_seams.addLog(QStringLiteral("==重量稳定了,开始拍照=="));
    const QString frontName = PictureName(m_seams.now(), "_1.jpg");
    const QString rearName = PictureName(m_seams.now(), "_2.jpg");
    // Cameras write to, and the order reads from, the same absolute folder.
    const QString picDir = AppPath + QStringLiteral("pic/");
    QDir().mkpath(picDir);

    // A capture counts when the library reports no error and a saved picture: a camera whose
    // login failed makes no capture, yet may inherit an error code 0 from an earlier call.
    QString frontPath, rearPath;
    const bool frontSaved = Camera1.CaptureJPEG(picDir + frontName, 0, 19);
    if (frontSaved && Camera1.LastError == 0) {
        m_seams.addLog(QStringLiteral("==前拍照成功=="));
        frontPath = picDir + frontName;
    } else {
        m_seams.addLog(QStringLiteral("==前拍照失败=="));
    }
    const bool rearSaved = Camera2.CaptureJPEG(picDir + rearName, 0, 19);
    if (rearSaved && Camera2.LastError == 0) {
        m_seams.addLog(QStringLiteral("==后拍照成功=="));
        rearPath = picDir + rearName;
    } else {
        m_seams.addLog(QStringLiteral("==后拍照失败=="));
    }

    const bool accepted = m_seams.submitWeighOrder(DiBangInfo.username, frontPath, rearPath, w);
    WeightSubmitted = true;  // locked whatever the outcome: no second order for this load
    if (accepted) {
        for (const QString& path : {frontPath, rearPath})
            if (!path.isEmpty() && QFile::exists(path)) QFile::remove(path);
    } else {
        m_seams.writeTrace(QStringLiteral("重量提交失败,照片保留: %1 %2").arg(frontPath, rearPath));
    }
}
