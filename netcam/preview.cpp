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
        std::lock_guard lock(mutex_);
        sinks_[window] = sink;
    }
    void Unregister(HWND window, PictureSink* sink) {
        std::lock_guard lock(mutex_);
        auto it = sinks_.find(window);
        if (it != sinks_.end() && it->second == sink) sinks_.erase(it);
    }
    void Deliver(HWND window, const std::vector<std::uint8_t>& picture) {
        std::lock_guard lock(mutex_);
        auto it = sinks_.find(window);
        if (it != sinks_.end()) it->second->ShowPicture(picture.data(), picture.size());
    }

private:
    std::mutex mutex_;
    std::map<HWND, PictureSink*> sinks_;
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
        : handle_(handle),
          camera_(std::move(camera)),
          settings_(std::move(settings)),
          target_(target) {}
    ~Preview() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    Preview(const Preview&) = delete;
    Preview& operator=(const Preview&) = delete;

    // Fetches and delivers one picture on the calling thread; the error code of the fetch.
    std::uint32_t FetchOnce() {
        FetchResult reply = connection_.Fetch(camera_, settings_.snapshotPath, &stop_);
        if (reply.error != NETCAM_E_NONE) return reply.error;
        if (!IsJpeg(reply.body.data(), reply.body.size())) return NETCAM_E_NOT_JPEG;
        if (target_.window != nullptr) Windows().Deliver(target_.window, reply.body);
        if (target_.callback != nullptr) {
            target_.callback(handle_, NETCAM_DATA_JPEG, reply.body.data(),
                             static_cast<std::uint32_t>(reply.body.size()), target_.user);
        }
        return NETCAM_E_NONE;
    }

    void Start() {
        thread_ = std::thread([this] { Run(); });
    }

private:
    void Run() {
        const auto period = std::chrono::milliseconds(1000 / settings_.previewRate);
        auto next = std::chrono::steady_clock::now() + period;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                if (wake_.wait_until(lock, next, [this] { return stop_.load(); })) return;
            }
            next = std::max(next + period, std::chrono::steady_clock::now());
            FetchOnce();  // a failed picture is skipped; the camera may come back
        }
    }

    const std::int32_t handle_;
    const CameraAddress camera_;
    const Settings settings_;
    const PreviewTarget target_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stop_{false};
    Connection connection_;  // the preview's own, kept from picture to picture
    std::thread thread_;
};

// Every preview of the process; destroyed at exit, which stops all preview threads.
class PreviewSet {
public:
    PreviewSet() { Windows(); }  // the registry must outlive the threads that deliver to it
    std::int32_t Reserve() {
        std::lock_guard lock(mutex_);
        previews_.emplace_back();
        return static_cast<std::int32_t>(previews_.size() - 1);
    }
    void Keep(std::int32_t handle, std::unique_ptr<Preview> preview) {
        std::lock_guard lock(mutex_);
        previews_[static_cast<std::size_t>(handle)] = std::move(preview);
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<Preview>> previews_;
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
        const std::uint32_t error = preview->FetchOnce();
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
