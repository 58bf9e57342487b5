/*
 * Maps indicator model names to models and builds the frames a simulated weighing indicator sends.
 * EncodeFrame fills indices 0 to 11 with STX, a sign, six weight digits, a '0', a two-digit hex
 * XOR check and ETX. It ignores the model argument, so every model gets the same layout.
 */
#include "sim/indicator_frames.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace sim {

std::optional<IndicatorModel> ParseIndicatorModel(const std::string& name) {
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Matching is case-insensitive: "yh_a9" gives kYhA9. Any other name gives nothing.
    if (upper == "YH_A9") return IndicatorModel::kYhA9;
    if (upper == "KL_D2008") return IndicatorModel::kKlD2008;
    return std::nullopt;
}

IndicatorFrame EncodeFrame(IndicatorModel, int kg) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Clamping keeps the magnitude within six digits. For example, -1234 kg is written as '-' then
    // "001234", with leading zeros filling from the right.
    const int clamped = std::clamp(kg, -999999, 999999);
    int value = std::abs(clamped);
    IndicatorFrame frame{};
    frame[0] = 0x02;
    frame[1] = clamped < 0 ? '-' : '+';
    for (int i = 7; i >= 2; --i) {
        frame[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>('0' + value % 10);
        value /= 10;
    }
    frame[8] = '0';
    std::uint8_t check = 0;
    // XORs bytes 1 to 8 (sign, digits and the '0') and writes the result as two uppercase hex
    // characters.
    for (std::size_t i = 1; i <= 8; ++i) check ^= frame[i];
    frame[9] = static_cast<std::uint8_t>(kHex[check >> 4]);
    frame[10] = static_cast<std::uint8_t>(kHex[check & 0x0F]);
    frame[11] = 0x03;
    return frame;
}

}  // namespace sim
