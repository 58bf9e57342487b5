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
    static const std::int64_t kPlace[6] = {100000, 10000, 1000, 100, 10, 1};
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < 6 && i + 2 < frame.size(); ++i)
        sum += (frame[i + 2] - 48) * kPlace[i];
    return sum;
}

}  // namespace

std::int32_t DecodeKLD2008(const std::vector<int>& frame) {
    return static_cast<std::int32_t>(DigitSum(frame));
}

std::int32_t DecodeYHA9(const std::vector<int>& frame) {
    std::int64_t sum = DigitSum(frame);
    const int d = frame.size() > 8 ? frame[8] - 48 : 0;
    if (d > 0) {
        // |sum| stays below 10^9 for any byte values, so d >= 10 always gives 0.
        std::int64_t divisor = 1;
        for (int i = 0; i < d && i < 10; ++i) divisor *= 10;
        sum /= divisor;
    }
    return static_cast<std::int32_t>(sum);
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
        if (n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
    }
    return "/dev/" + name.toStdString();
}
