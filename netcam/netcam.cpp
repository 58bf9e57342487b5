// Initialisation, login, capture and the per-thread last error.
#include "netcam/netcam.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include "netcam/session.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace netcam {
namespace {

// Kept per thread, so each thread reads back only the code set by its own latest call, and no lock
// is needed to read or write it.
thread_local std::uint32_t t_lastError = NETCAM_E_NONE;

// Process-wide state: mutex guards initialised, settings, logins and nextHandle, while aborted is
// atomic so that fetches can poll it without the lock.
struct Library {
    std::mutex mutex;
    bool initialised = false;
    std::atomic<bool> aborted{false};  // NETCAM_AbortRequests until the next NET_DVR_Init
    Settings settings;
    struct Login {
        CameraAddress camera;
        std::shared_ptr<Connection> connection;  // serves the login's captures
    };
    // By handle; a logout removes its entry, so a station that logs in again after every
    // outage keeps nothing of the old logins. Handles count up and are not reused, so a stale
    // one never reaches another camera.
    std::map<std::int32_t, Login> logins;
    // Starts at 0 and only counts up, so handles are handed out in order 0, 1, 2 and so on.
    std::int32_t nextHandle = 0;
};

Library& Lib() {
    static Library lib;
    return lib;
}

// Writes data to name through a temporary file in the same folder and a rename, so that a
// reader sees either no file or the whole picture.
bool WriteFileAtomically(const std::string& name, const std::vector<std::uint8_t>& data) {
    // mkstemp replaces the six X characters with a unique suffix and creates the file beside name,
    // so the rename below stays within one folder.
    std::string temp = name + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    // mkstemp creates the file readable by its owner only; 0644 lets other users read the finished
    // picture.
    bool ok = fchmod(fd, 0644) == 0;
    std::size_t done = 0;
    while (ok && done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        // A write interrupted by a signal is retried, a short write advances done and loops for
        // the rest, and a zero or negative result ends the loop as a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    // close is checked too, since a write error may first be reported there.
    if (close(fd) != 0) ok = false;
    if (ok && std::rename(temp.c_str(), name.c_str()) != 0) ok = false;
    // On any failure the temporary file is removed and an existing file under name stays as it
    // was.
    if (!ok) unlink(temp.c_str());
    return ok;
}

void CopyName(const CameraAddress& camera, NETCAM_DEVICEINFO* info) {
    const std::string name = camera.host + ":" + std::to_string(camera.port);
    const std::size_t n = std::min(name.size(), sizeof(info->name) - 1);
    std::memcpy(info->name, name.data(), n);
    info->name[n] = '\0';
}

}  // namespace

// folder is joined to the file name as it is, so it must end with a separator; a missing or empty
// SnapshotPath takes the default, and PreviewRate is clamped, e.g. 0 becomes 1 and 30 becomes 25.
Settings ReadSettings(const std::string& folder) {
    const std::string file = folder + "netcam.ini";
    Settings s;
    s.snapshotPath = platform::GetProfileString(file, "netcam", "SnapshotPath", s.snapshotPath);
    if (s.snapshotPath.empty()) s.snapshotPath = Settings{}.snapshotPath;
    const long long rate = platform::GetProfileInt(file, "netcam", "PreviewRate", s.previewRate);
    s.previewRate = static_cast<int>(std::clamp(rate, 1LL, 25LL));
    return s;
}

// Returns a copy under the lock, so a concurrent NET_DVR_Init never hands a caller half-replaced
// settings.
Settings CurrentSettings() {
    std::lock_guard lock(Lib().mutex);
    return Lib().settings;
}

bool IsInitialised() {
    std::lock_guard lock(Lib().mutex);
    return Lib().initialised;
}

// Lib is a function-local static, so the pointer stays valid for the life of the process.
const std::atomic<bool>* RequestsAborted() {
    return &Lib().aborted;
}

std::optional<CameraAddress> CameraOfLogin(std::int32_t userId) {
    std::lock_guard lock(Lib().mutex);
    const auto found = Lib().logins.find(userId);
    if (found == Lib().logins.end()) return {};
    return found->second.camera;
}

std::shared_ptr<Connection> ConnectionOfLogin(std::int32_t userId) {
    std::lock_guard lock(Lib().mutex);
    const auto found = Lib().logins.find(userId);
    if (found == Lib().logins.end()) return {};
    return found->second.connection;
}

void SetLastError(std::uint32_t code) {
    t_lastError = code;
}

}  // namespace netcam

using namespace netcam;

// The settings file is read before the lock is taken, so other calls are not held up by file
// access; existing logins survive a repeated call.
int NET_DVR_Init() {
    InitCurlOnce();
    Settings settings = ReadSettings(platform::GetModuleDir());
    std::lock_guard lock(Lib().mutex);
    Lib().settings = std::move(settings);
    Lib().initialised = true;
    Lib().aborted = false;
    SetLastError(NETCAM_E_NONE);
    return 1;
}

int NETCAM_AbortRequests() {
    Lib().aborted = true;
    SetLastError(NETCAM_E_NONE);
    return 1;
}

// Order of checks: library initialised, then address present, then one fetch, and the handle is
// issued only after the camera answered.
std::int32_t NET_DVR_Login_V30(const char* address, std::uint16_t port, const char* user,
                               const char* password, NETCAM_DEVICEINFO* deviceInfo) {
    if (!IsInitialised()) {
        SetLastError(NETCAM_E_NOT_INIT);
        return -1;
    }
    if (address == nullptr || address[0] == '\0') {
        SetLastError(NETCAM_E_PARAMETER);
        return -1;
    }
    CameraAddress camera{address, port, user != nullptr ? user : "",
                         password != nullptr ? password : ""};
    // The login's connection goes on to serve its captures, authenticated already.
    auto connection = std::make_shared<Connection>();
    // No stop flag is passed, only the shared abort flag, so the fetch is limited by the time
    // limits and NETCAM_AbortRequests.
    const FetchResult reply =
        connection->Fetch(camera, CurrentSettings().snapshotPath, nullptr, RequestsAborted());
    if (reply.error != NETCAM_E_NONE) {
        SetLastError(reply.error);
        return -1;
    }
    if (deviceInfo != nullptr) {
        std::memset(deviceInfo, 0, sizeof(*deviceInfo));
        CopyName(camera, deviceInfo);
        // Fields JpegDimensions does not fill keep the zero set by memset above.
        JpegDimensions(reply.body.data(), reply.body.size(), &deviceInfo->pictureWidth,
                       &deviceInfo->pictureHeight);
        deviceInfo->channelCount = 1;
        deviceInfo->startChannel = 1;
    }
    std::int32_t handle;
    {
        std::lock_guard lock(Lib().mutex);
        // Refusing at the maximum keeps nextHandle++ from overflowing; the login's connection is
        // dropped on return.
        if (Lib().nextHandle == std::numeric_limits<std::int32_t>::max()) {
            SetLastError(NETCAM_E_RESOURCE);  // every handle was given out
            return -1;
        }
        handle = Lib().nextHandle++;
        Lib().logins.emplace(handle, Library::Login{std::move(camera), std::move(connection)});
    }
    SetLastError(NETCAM_E_NONE);
    return handle;
}

int NET_DVR_Logout(std::int32_t userId) {
    // Moved out under the lock and released after it; a capture holding its own copy keeps the
    // connection alive until it ends.
    std::shared_ptr<Connection> connection;  // closed here, outside the lock
    {
        std::lock_guard lock(Lib().mutex);
        const auto found = Lib().logins.find(userId);
        if (found == Lib().logins.end()) {
            SetLastError(Lib().initialised ? NETCAM_E_BAD_HANDLE : NETCAM_E_NOT_INIT);
            return 0;
        }
        connection = std::move(found->second.connection);
        Lib().logins.erase(found);
    }
    connection.reset();
    SetLastError(NETCAM_E_NONE);
    return 1;
}

int NET_DVR_CaptureJPEGPicture(std::int32_t userId, std::int32_t channel,
                               const NETCAM_JPEGPARA* para, const char* fileName) {
    // Camera and connection are looked up in two locked calls, so a logout between them is caught
    // at the null check below.
    const std::optional<CameraAddress> camera = CameraOfLogin(userId);
    if (!camera) {
        SetLastError(IsInitialised() ? NETCAM_E_BAD_HANDLE : NETCAM_E_NOT_INIT);
        return 0;
    }
    if (channel != 1 || para == nullptr || fileName == nullptr || fileName[0] == '\0') {
        SetLastError(NETCAM_E_PARAMETER);
        return 0;
    }
    const std::shared_ptr<Connection> connection = ConnectionOfLogin(userId);
    if (!connection) {  // logged out meanwhile
        SetLastError(NETCAM_E_BAD_HANDLE);
        return 0;
    }
    const FetchResult reply =
        connection->Fetch(*camera, CurrentSettings().snapshotPath, nullptr, RequestsAborted());
    if (reply.error != NETCAM_E_NONE) {
        SetLastError(reply.error);
        return 0;
    }
    // Checked before anything is written, so a non-JPEG answer leaves no file.
    if (!IsJpeg(reply.body.data(), reply.body.size())) {
        SetLastError(NETCAM_E_NOT_JPEG);
        return 0;
    }
    if (!WriteFileAtomically(fileName, reply.body)) {
        SetLastError(NETCAM_E_FILE);
        return 0;
    }
    SetLastError(NETCAM_E_NONE);
    return 1;
}

std::uint32_t NET_DVR_GetLastError() {
    return t_lastError;
}
