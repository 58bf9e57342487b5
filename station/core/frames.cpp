/*
 * Maps meter type texts to models and serial settings, decodes weights from 12-byte frames, and
 * maps port names to device paths. TFrameSplitter keeps the unfinished frame between calls to Cut
 * in m_partial, so the order of deliveries matters: each Cut either takes a whole frame directly,
 * extends the waiting piece, or joins both and scans for STX-led frames. The decoders share
 * DigitSum and Signed, and YH_A9 adds a power-of-ten division taken from byte 8.
 */
#include "station/core/frames.h"

#include <QRegularExpression>

TMeterModel MeterModelOf(const QString& meterType) {
    const QString upper = meterType.toUpper();
    if (upper == QLatin1String("YH_A9")) return TMeterModel::YH_A9;
    if (upper == QLatin1String("KL_D2008")) return TMeterModel::KL_D2008;
    return TMeterModel::None;
}

TMeterPortSettings MeterPortSettings(TMeterModel model) {
    switch (model) {
        case TMeterModel::YH_A9:
            // Each pair is baud rate, then read interval time-out in milliseconds.
            return {4800, 50};
        case TMeterModel::KL_D2008:
            return {9600, 10};
        case TMeterModel::None:
            break;
    }
    return {};
}

namespace {

std::int64_t DigitSum(const std::vector<int>& frame) {
    // Byte 2 is the hundred-thousands place: bytes "012345" at positions 2 to 7 sum to 12345; a
    // frame shorter than 8 values contributes only the places it has.
    static const std::int64_t kPlace[6] = {100000, 10000, 1000, 100, 10, 1};
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < 6 && i + 2 < frame.size(); ++i)
        sum += (frame[i + 2] - 48) * kPlace[i];
    return sum;
}

constexpr int kMinus = 0x2D;

std::int64_t Signed(const std::vector<int>& frame, std::int64_t magnitude) {
    return frame.size() > 1 && frame[1] == kMinus ? -magnitude : magnitude;
}

}  // namespace

std::int32_t DecodeKLD2008(const std::vector<int>& frame) {
    return static_cast<std::int32_t>(Signed(frame, DigitSum(frame)));
}

std::int32_t DecodeYHA9(const std::vector<int>& frame) {
    std::int64_t sum = DigitSum(frame);
    // With byte 8 = '2' the sum 12345 becomes 12345 / 100 = 123; a byte below '1' gives d <= 0 and
    // no division.
    const int d = frame.size() > 8 ? frame[8] - 48 : 0;
    if (d > 0) {
        // |sum| stays below 10^9 for any byte values, so d >= 10 always gives 0.
        std::int64_t divisor = 1;
        for (int i = 0; i < d && i < 10; ++i) divisor *= 10;
        sum /= divisor;
    }
    return static_cast<std::int32_t>(Signed(frame, sum));
}

namespace {

// A frame inside a stream: ETX at position 11 and the six weight places digits, so that line
// noise between an STX and an ETX is not read as a weight.
bool IsStreamFrame(const char* frame) {
    // The caller guarantees at least kFrameBytes readable bytes from frame.
    if (frame[TFrameSplitter::kFrameBytes - 1] != 0x03) return false;
    for (std::size_t i = 2; i < 8; ++i)
        if (frame[i] < '0' || frame[i] > '9') return false;
    return true;
}

}  // namespace

TFrameSplitter::TCut TFrameSplitter::Cut(const char* data, std::size_t length) {
    constexpr char kStx = 0x02;
    TCut cut;
    // Fast path: any waiting partial is discarded and its bytes are counted as dropped.
    if (length == kFrameBytes && data[0] == kStx && IsStreamFrame(data)) {
        cut.dropped = static_cast<std::size_t>(m_partial.size());
        m_partial.clear();
        cut.frames.emplace_back(data, static_cast<qsizetype>(kFrameBytes));
        return cut;
    }
    QByteArray joined = m_partial;
    joined.append(data, static_cast<qsizetype>(length));
    // With a piece already waiting, the joined bytes are kept unchecked until they reach a frame's
    // length; with nothing waiting, a short delivery goes through the scan below.
    if (!m_partial.isEmpty() && static_cast<std::size_t>(joined.size()) < kFrameBytes) {
        m_partial = joined;  // a frame still being assembled
        return cut;
    }
    m_partial.clear();
    const std::size_t n = static_cast<std::size_t>(joined.size());
    const char* b = joined.constData();
    QByteArray tail;
    std::size_t at = 0;
    while (at < n) {
        if (b[at] != kStx) {
            ++at;
            ++cut.dropped;
            continue;
        }
        // A short piece at the end that starts with STX becomes the new partial; for example 5
        // bytes led by STX wait for 7 more.
        if (n - at < kFrameBytes) {
            tail = joined.mid(static_cast<qsizetype>(at));
            break;
        }
        if (IsStreamFrame(b + at)) {
            cut.frames.emplace_back(b + at, static_cast<qsizetype>(kFrameBytes));
            at += kFrameBytes;
        } else {
            ++at;  // an STX inside some other frame's bytes
            ++cut.dropped;
        }
    }
    // m_partial was already cleared above, so a rejected delivery also loses the piece that was
    // waiting.
    if (cut.frames.empty() && tail.isEmpty()) {
        cut.rejected = true;
        cut.dropped = 0;
        return cut;
    }
    m_partial = tail;
    return cut;
}

std::string SerialDevicePath(const QString& commName) {
    if (commName.startsWith(QLatin1Char('/'))) return commName.toStdString();
    QString name = commName;
    name.remove(QLatin1Char(':'));
    static const QRegularExpression kCom(QStringLiteral("^COM([0-9]+)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto m = kCom.match(name);
    if (m.hasMatch()) {
        const int n = m.captured(1).toInt();
        // "com3:" becomes "com3", which matches case-insensitively and maps to /dev/ttyS2; "COM0"
        // fails the n >= 1 test and falls through to "/dev/COM0".
        if (n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
    }
    return "/dev/" + name.toStdString();
}
