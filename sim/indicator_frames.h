#pragma once
// Frames of the simulated weight indicator.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace sim {

enum class IndicatorModel { kYhA9, kKlD2008 };

// "YH_A9" or "KL_D2008", compared without regard to case.
std::optional<IndicatorModel> ParseIndicatorModel(const std::string& name);

using IndicatorFrame = std::array<std::uint8_t, 12>;

// One 12-byte frame: STX, sign ('+' or '-'), six digits of the absolute weight, decimal count
// '0', the XOR of bytes 1 to 8 as two upper-case hex digits, ETX. Both models use this layout.
// The weight is clamped to +-999999 kg.
IndicatorFrame EncodeFrame(IndicatorModel model, int kg);

}  // namespace sim
