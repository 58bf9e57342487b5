#pragma once
// One HTTP exchange with a snapshot camera, and the checks on what it returns.
// Internal to netcam.

#include <atomic>
#include <cstdint>
#include <mutex>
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

// How often an exchange waiting on the camera looks at its cancel flags.
inline constexpr long kCancelPollMs = 50;

// One camera's connection: a libcurl handle (and the multi handle that drives it and keeps its
// connection) kept from picture to picture, so that the connection and the authentication
// state (Digest nonce or Basic) survive and a picture after the first challenge costs one
// request. Any thread; one exchange at a time (the handle's lock), so concurrent users wait
// for each other. When a camera refuses what the handle agreed on before (a restarted camera),
// the handles are replaced and the picture asked for once more. The destructor frees them.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // GETs path from the camera (Digest or Basic, whichever the camera asks for). Blocks for
    // at most kExchangeTimeoutMs; returns within about kCancelPollMs with NETCAM_E_TIMEOUT
    // once *cancel or *abort is true, without reaching the camera when one is true already
    // (either may be null).
    FetchResult Fetch(const CameraAddress& camera, const std::string& path,
                      const std::atomic<bool>* cancel, const std::atomic<bool>* abort = nullptr);

private:
    FetchResult FetchLocked(const CameraAddress& camera, const std::string& path,
                            const std::atomic<bool>* cancel, const std::atomic<bool>* abort);
    void OpenHandles();
    void CloseHandles();

    std::mutex m_mutex;
    void* m_multi = nullptr;       // CURLM*
    void* m_curl = nullptr;        // CURL*
    bool m_authenticated = false;  // the last picture came through
};

// The same over a fresh connection used once.
FetchResult FetchPicture(const CameraAddress& camera, const std::string& path,
                         const std::atomic<bool>* cancel, const std::atomic<bool>* abort = nullptr);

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
