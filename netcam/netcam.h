#pragma once
// netcam: the network camera library of the station.
//
// A camera here is an HTTP snapshot camera: one GET of its snapshot path returns one JPEG
// picture. The library authenticates with the user name and password it was given (Digest
// when the camera asks for it, Basic otherwise), keeps one login record per handle, takes
// pictures into files and runs live previews in background threads.
//
// Settings: the optional file "netcam.ini" beside the running executable, section "netcam":
//   SnapshotPath  path of the picture on the camera, default "/snapshot.jpg"
//   PreviewRate   preview pictures per second, 1 to 25, default 5
// The file is read by every NET_DVR_Init call.
//
// Time limits: 3 s to connect, 5 s for a whole exchange (login, capture, preview picture). A
// program that stops need not wait them out: NETCAM_AbortRequests ends the exchanges it waits
// on at once.
//
// Connections: a login keeps its HTTP connection and the authentication the camera agreed
// to for its captures, and each preview keeps its own; after the first challenge a picture is
// one request.
//
// Threads: every function may be called from any thread. The last error is kept per calling
// thread: NET_DVR_GetLastError reports the outcome of the latest call made by the same thread.
// A login handle stays valid until NET_DVR_Logout, a preview handle until NET_DVR_StopRealPlay;
// handles are never reused. Previews still running are stopped and joined when the process
// exits.

#include <cstdint>

// Handle of a window that shows a live preview. The library never dereferences it; it only
// looks up the picture sink registered for it (netcam/netcam_window.h, netcam/qt/preview.h).
typedef void* HWND;

// Error codes reported by NET_DVR_GetLastError.
inline constexpr std::uint32_t NETCAM_E_NONE = 0;        // no error
inline constexpr std::uint32_t NETCAM_E_NOT_INIT = 1;    // NET_DVR_Init was never called
inline constexpr std::uint32_t NETCAM_E_CONNECT = 2;     // the camera could not be reached
inline constexpr std::uint32_t NETCAM_E_PASSWORD = 3;    // wrong user name or password
inline constexpr std::uint32_t NETCAM_E_TIMEOUT = 4;     // no complete answer within the limit,
                                                         // or abandoned (NETCAM_AbortRequests)
inline constexpr std::uint32_t NETCAM_E_NOT_JPEG = 5;    // the answer is empty or not a JPEG
inline constexpr std::uint32_t NETCAM_E_FILE = 6;        // the picture file cannot be written
inline constexpr std::uint32_t NETCAM_E_BAD_HANDLE = 7;  // unknown login handle
inline constexpr std::uint32_t NETCAM_E_PARAMETER = 8;   // missing or invalid argument
inline constexpr std::uint32_t NETCAM_E_CAMERA = 9;      // the camera answered another error status
inline constexpr std::uint32_t NETCAM_E_RESOURCE = 10;   // out of resources (thread, memory)

// Filled by a successful login. 80 bytes.
struct NETCAM_DEVICEINFO {
    char name[48];               // "address:port" of the camera, zero-terminated
    std::uint16_t pictureWidth;  // size of the picture read at login; 0 when unknown
    std::uint16_t pictureHeight;
    std::uint8_t channelCount;  // always 1
    std::uint8_t startChannel;  // always 1
    std::uint8_t reserved[26];
};
static_assert(sizeof(NETCAM_DEVICEINFO) == 80);

// Parameters of a live preview.
struct NETCAM_CLIENTINFO {
    std::int32_t channel;    // must be 1
    std::int32_t linkMode;   // accepted and not used
    HWND playWindow;         // window that shows the pictures; may be null with a data callback
    char* multicastAddress;  // accepted and not used; may be null
};

// Parameters of a capture. The camera delivers its own JPEG: both codes are accepted and
// not applied.
struct NETCAM_JPEGPARA {
    std::uint16_t pictureSize;
    std::uint16_t pictureQuality;
};

// Data type handed to a preview data callback: one complete JPEG picture.
inline constexpr std::uint32_t NETCAM_DATA_JPEG = 1;

// Called on the preview thread with each picture; buffer is valid only during the call.
typedef void (*NETCAM_REALDATA_CALLBACK)(std::int32_t playHandle, std::uint32_t dataType,
                                         std::uint8_t* buffer, std::uint32_t size, void* user);

// Prepares the library and reads netcam.ini. Returns 1; may be called any number of times.
int NET_DVR_Init();

// Logs in to the camera at address:port by fetching one picture with the user name and
// password. Returns a handle >= 0 and fills *deviceInfo (when not null), or -1 with the
// error set. Any successful HTTP answer counts as a login, whatever the picture holds.
std::int32_t NET_DVR_Login_V30(const char* address, std::uint16_t port, const char* user,
                               const char* password, NETCAM_DEVICEINFO* deviceInfo);

// Ends a login: its connection to the camera is closed (once a capture running on it ended) and
// the handle becomes unknown. Previews started from it keep running until stopped. Returns 1,
// or 0 with the error set for a handle that holds no login.
int NET_DVR_Logout(std::int32_t userId);

// Starts a live preview of a logged-in camera: a background thread fetches pictures at the
// preview rate and hands each JPEG to the sink registered for client->playWindow (if any at
// that moment) and to dataCallback (if not null). With blocking mode non-zero the first
// picture is fetched before the call returns, and a failure ends the call with -1 and the
// error set; with blocking mode 0 the call returns at once. Returns a preview handle >= 0.
std::int32_t NET_DVR_RealPlay_V30(std::int32_t userId, const NETCAM_CLIENTINFO* client,
                                  NETCAM_REALDATA_CALLBACK dataCallback, void* user, int blocking);

// Stops a live preview and waits for its thread to end: once the call returns nothing more is
// delivered to its window or callback. Not to be called from that callback. Returns 1, or 0
// with the error set for a handle that holds no running preview.
int NET_DVR_StopRealPlay(std::int32_t playHandle);

// How many pictures of a live preview failed in a row since its last good one (0 while the
// camera answers), or -1 with the error set for a handle that holds no running preview. A
// preview keeps trying after a failure; this tells its owner that the camera went away.
std::int32_t NETCAM_GetPreviewFailures(std::int32_t playHandle);

// Fetches one picture from channel 1 of a logged-in camera, checks that it is a JPEG
// (not empty, starts with FF D8, ends with FF D9) and writes it to fileName atomically (a
// temporary file in the same folder renamed over the name). Returns non-zero when the file
// was written; otherwise 0 with the error set and no file left behind.
int NET_DVR_CaptureJPEGPicture(std::int32_t userId, std::int32_t channel,
                               const NETCAM_JPEGPARA* para, const char* fileName);

// Abandons the logins, captures and first preview pictures of blocking mode in progress on any
// thread, and makes those asked for later fail the same way without reaching the camera, until
// the next NET_DVR_Init: each ends within a moment with NETCAM_E_TIMEOUT, and a capture writes
// no file. For a program that stops and will not wait out a camera that stopped answering.
// Logins stay valid for NET_DVR_Logout; running previews keep running (NET_DVR_StopRealPlay
// ends a picture in progress itself). Returns 1.
int NETCAM_AbortRequests();

// The error code of the calling thread's latest call (0 when it succeeded).
std::uint32_t NET_DVR_GetLastError();
