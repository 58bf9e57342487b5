#pragma once
#include <cstdint>

namespace platform {

// Milliseconds on the monotonic clock (stands in for GetTickCount; does not wrap).
std::uint64_t TickCount();

}  // namespace platform
