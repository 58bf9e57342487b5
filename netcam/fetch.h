#pragma once
// One HTTP exchange with a snapshot camera, and the checks on what it returns.
// Internal to netcam.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace netcam {

// Where and as whom to ask a camera for a picture.
struct CameraAddress {
    std::string host;  // name or address as given at login
    std::uint16_t port = 0;
    std::string user;
    std::string password;
};

struct FetchResult {
    std::uint32_t error = 0;  // NETCAM_E_* code; 0 when a 2xx answer arrived whole
    long httpStatus = 0;      // 0 when no answer arrived
    std::vector<std::uint8_t> body;
};

// Largest picture accepted; a longer answer is cut off and reported as not a JPEG.
inline constexpr std::size_t kMaxPictureBytes = 32u * 1024u * 1024u;

inline constexpr long kConnectTimeoutMs = 3000;
inline constexpr long kExchangeTimeoutMs = 5000;

// GETs path from the camera with one fresh libcurl handle (Digest or Basic, whichever the
// camera asks for). Blocks for at most kExchangeTimeoutMs; returns early with
// NETCAM_E_TIMEOUT when *cancel becomes true (cancel may be null). Any thread.
FetchResult FetchPicture(const CameraAddress& camera, const std::string& path,
                         const std::atomic<bool>* cancel);

// The URL FetchPicture asks for (IPv6 literals get brackets).
std::string PictureUrl(const CameraAddress& camera, const std::string& path);

// True when data is a non-empty JPEG: starts with FF D8 and ends with FF D9.
bool IsJpeg(const std::uint8_t* data, std::size_t size);

// Width and height from the first start-of-frame segment; false when none is found.
bool JpegDimensions(const std::uint8_t* data, std::size_t size, std::uint16_t* width,
                    std::uint16_t* height);

// Process-wide libcurl start-up; idempotent and thread-safe.
void InitCurlOnce();

}  // namespace netcam
