#pragma once
// The simulated network camera: an HTTP server on loopback that answers GET of its snapshot
// path with a freshly drawn JPEG.

#include <QSize>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sim/camera_auth.h"

namespace httplib {
class Server;
}

namespace sim {

enum class CameraFault {
    kNone,
    kRefuse,     // every request is answered 401, whatever the credentials
    kBroken,     // the picture is cut in half (no end marker)
    kStall,      // requests are accepted and never answered until the camera stops
    kNoPreview,  // the first picture is served, every later request gets 503
};

struct CameraOptions {
    int port = 0;  // 0 picks a free port
    std::string user;
    std::string password;
    CameraAuth auth = CameraAuth::kDigest;
    QString name = "camera";
    CameraFault fault = CameraFault::kNone;
    std::string path = "/snapshot.jpg";
    QSize size{640, 360};
};

// Owns the server thread: the destructor stops the server (stalled requests are released)
// and joins it. Needs a QGuiApplication for drawing.
class SimCamera {
public:
    explicit SimCamera(CameraOptions options);
    ~SimCamera();
    SimCamera(const SimCamera&) = delete;
    SimCamera& operator=(const SimCamera&) = delete;

    // Binds 127.0.0.1 and starts serving. Returns the port, or 0 when the port cannot be bound.
    int Start();

    // Pictures served so far (any thread).
    unsigned long long Served() const { return m_served.load(); }

private:
    void Stop();

    const CameraOptions m_options;
    const CameraAuthenticator m_auth;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    std::atomic<unsigned long long> m_served{0};
    std::atomic<bool> m_listenEnded{false};
    std::mutex m_mutex;
    std::condition_variable m_stopping;
    bool m_stop = false;
};

}  // namespace sim
