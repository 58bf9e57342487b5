// Live previews: one background thread per preview fetches pictures at the preview rate and
// hands them to the window's picture sink and the data callback.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "netcam/netcam.h"
#include "netcam/netcam_window.h"
#include "netcam/session.h"

namespace netcam {
namespace {

// Sinks by window. Delivery runs under the lock, so that UnregisterWindow can promise that
// no call to the removed sink is running once it returns.
class WindowRegistry {
public:
    void Register(HWND window, PictureSink* sink) {
        std::lock_guard lock(m_mutex);
        m_sinks[window] = sink;
    }
    void Unregister(HWND window, PictureSink* sink) {
        std::lock_guard lock(m_mutex);
        auto it = m_sinks.find(window);
        if (it != m_sinks.end() && it->second == sink) m_sinks.erase(it);
    }
    void Deliver(HWND window, const std::vector<std::uint8_t>& picture) {
        std::lock_guard lock(m_mutex);
        auto it = m_sinks.find(window);
        if (it != m_sinks.end()) it->second->ShowPicture(picture.data(), picture.size());
    }

private:
    std::mutex m_mutex;
    std::map<HWND, PictureSink*> m_sinks;
};

WindowRegistry& Windows() {
    static WindowRegistry registry;
    return registry;
}

struct PreviewTarget {
    HWND window;
    NETCAM_REALDATA_CALLBACK callback;
    void* user;
};

// One running preview. Owns its thread: the destructor stops and joins it (an exchange in
// progress is cancelled).
class Preview {
public:
    Preview(std::int32_t handle, CameraAddress camera, Settings settings, PreviewTarget target)
        : m_handle(handle),
          m_camera(std::move(camera)),
          m_settings(std::move(settings)),
          m_target(target) {}
    ~Preview() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }
    Preview(const Preview&) = delete;
    Preview& operator=(const Preview&) = delete;

    // Fetches and delivers one picture on the calling thread; the error code of the fetch. It
    // ends early when the preview stops or *abort (may be null) becomes true.
    std::uint32_t FetchOnce(const std::atomic<bool>* abort = nullptr) {
        const std::uint32_t error = FetchAndDeliver(abort);
        if (error == NETCAM_E_NONE)
            m_failures.store(0, std::memory_order_relaxed);
        else
            m_failures.fetch_add(1, std::memory_order_relaxed);
        return error;
    }

    // Pictures that failed in a row since the last good one.
    std::uint32_t Failures() const { return m_failures.load(std::memory_order_relaxed); }

    void Start() {
        m_thread = std::thread([this] { Run(); });
    }

private:
    std::uint32_t FetchAndDeliver(const std::atomic<bool>* abort) {
        FetchResult reply = m_connection.Fetch(m_camera, m_settings.snapshotPath, &m_stop, abort);
        if (reply.error != NETCAM_E_NONE) return reply.error;
        if (!IsJpeg(reply.body.data(), reply.body.size())) return NETCAM_E_NOT_JPEG;
        if (m_target.window != nullptr) Windows().Deliver(m_target.window, reply.body);
        if (m_target.callback != nullptr) {
            m_target.callback(m_handle, NETCAM_DATA_JPEG, reply.body.data(),
                              static_cast<std::uint32_t>(reply.body.size()), m_target.user);
        }
        return NETCAM_E_NONE;
    }

    void Run() {
        const auto period = std::chrono::milliseconds(1000 / m_settings.previewRate);
        auto next = std::chrono::steady_clock::now() + period;
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                if (m_wake.wait_until(lock, next, [this] { return m_stop.load(); })) return;
            }
            next = std::max(next + period, std::chrono::steady_clock::now());
            FetchOnce();  // a failed picture is skipped; the camera may come back
        }
    }

    const std::int32_t m_handle;
    const CameraAddress m_camera;
    const Settings m_settings;
    const PreviewTarget m_target;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint32_t> m_failures{0};
    Connection m_connection;  // the preview's own, kept from picture to picture
    std::thread m_thread;
};

// Every preview of the process; destroyed at exit, which stops all preview threads.
class PreviewSet {
public:
    PreviewSet() { Windows(); }  // the registry must outlive the threads that deliver to it
    std::int32_t Reserve() {
        std::lock_guard lock(m_mutex);
        m_previews.emplace_back();
        return static_cast<std::int32_t>(m_previews.size() - 1);
    }
    void Keep(std::int32_t handle, std::unique_ptr<Preview> preview) {
        std::lock_guard lock(m_mutex);
        m_previews[static_cast<std::size_t>(handle)] = std::move(preview);
    }
    // Takes the preview out of the set; null for a handle that holds none (any more). The
    // caller destroys it outside the lock (that joins its thread).
    std::unique_ptr<Preview> Take(std::int32_t handle) {
        std::lock_guard lock(m_mutex);
        if (handle < 0 || static_cast<std::size_t>(handle) >= m_previews.size()) return nullptr;
        return std::move(m_previews[static_cast<std::size_t>(handle)]);
    }
    // The preview's failures in a row, or -1 for a handle that holds none.
    std::int32_t Failures(std::int32_t handle) {
        std::lock_guard lock(m_mutex);
        if (handle < 0 || static_cast<std::size_t>(handle) >= m_previews.size() ||
            !m_previews[static_cast<std::size_t>(handle)])
            return -1;
        const std::uint32_t n = m_previews[static_cast<std::size_t>(handle)]->Failures();
        return static_cast<std::int32_t>(std::min<std::uint32_t>(n, 0x7fffffff));
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Preview>> m_previews;
};

PreviewSet& Previews() {
    static PreviewSet set;
    return set;
}

}  // namespace

void RegisterWindow(HWND window, PictureSink* sink) {
    if (window != nullptr && sink != nullptr) Windows().Register(window, sink);
}

void UnregisterWindow(HWND window, PictureSink* sink) {
    Windows().Unregister(window, sink);
}

}  // namespace netcam

using namespace netcam;

std::int32_t NET_DVR_RealPlay_V30(std::int32_t userId, const NETCAM_CLIENTINFO* client,
                                  NETCAM_REALDATA_CALLBACK dataCallback, void* user, int blocking) {
    const std::optional<CameraAddress> camera = CameraOfLogin(userId);
    if (!camera) {
        SetLastError(IsInitialised() ? NETCAM_E_BAD_HANDLE : NETCAM_E_NOT_INIT);
        return -1;
    }
    if (client == nullptr || client->channel != 1 ||
        (client->playWindow == nullptr && dataCallback == nullptr)) {
        SetLastError(NETCAM_E_PARAMETER);
        return -1;
    }
    const std::int32_t handle = Previews().Reserve();
    auto preview = std::make_unique<Preview>(handle, *camera, CurrentSettings(),
                                             PreviewTarget{client->playWindow, dataCallback, user});
    if (blocking != 0) {
        const std::uint32_t error = preview->FetchOnce(RequestsAborted());
        if (error != NETCAM_E_NONE) {
            SetLastError(error);
            return -1;
        }
    }
    try {
        preview->Start();
    } catch (const std::system_error&) {
        SetLastError(NETCAM_E_RESOURCE);
        return -1;
    }
    Previews().Keep(handle, std::move(preview));
    SetLastError(NETCAM_E_NONE);
    return handle;
}

int NET_DVR_StopRealPlay(std::int32_t playHandle) {
    std::unique_ptr<Preview> preview = Previews().Take(playHandle);
    if (!preview) {
        SetLastError(IsInitialised() ? NETCAM_E_BAD_HANDLE : NETCAM_E_NOT_INIT);
        return 0;
    }
    preview.reset();  // stops and joins its thread
    SetLastError(NETCAM_E_NONE);
    return 1;
}

std::int32_t NETCAM_GetPreviewFailures(std::int32_t playHandle) {
    const std::int32_t failures = Previews().Failures(playHandle);
    SetLastError(failures < 0 ? NETCAM_E_BAD_HANDLE : NETCAM_E_NONE);
    return failures;
}
