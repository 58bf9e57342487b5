#pragma once
// Picture sinks of preview windows. A window handle (HWND) becomes a preview target when a
// sink is registered for it; the preview threads look the sink up for every picture, so a
// sink may be registered before or after NET_DVR_RealPlay_V30 names its window.

#include <cstddef>
#include <cstdint>

#include "netcam/netcam.h"

namespace netcam {

// Receives the pictures of every preview whose window is the one the sink is registered for.
class PictureSink {
public:
    virtual ~PictureSink() = default;
    // Called on a preview thread with one complete JPEG; data is valid only during the call.
    // Must return quickly (hand the picture over to its own thread) and must not call
    // RegisterWindow or UnregisterWindow.
    virtual void ShowPicture(const std::uint8_t* data, std::size_t size) = 0;
};

// Registers sink for window, replacing any earlier sink of that window. The caller keeps
// ownership and must unregister before destroying the sink.
void RegisterWindow(HWND window, PictureSink* sink);

// Removes the sink of window, if sink is the one registered. When this returns, no call to
// sink is running and none will follow.
void UnregisterWindow(HWND window, PictureSink* sink);

}  // namespace netcam
