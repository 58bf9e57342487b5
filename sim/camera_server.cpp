#include "sim/camera_server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "sim/camera_picture.h"

namespace sim {

SimCamera::SimCamera(CameraOptions options)
    : m_options(std::move(options)),
      m_auth(m_options.auth, m_options.user, m_options.password),
      m_server(std::make_unique<httplib::Server>()) {
    m_server->set_keep_alive_timeout(1);
    // Small answers (the 401 challenge) must not wait for the client's delayed ACK; accepted
    // sockets take TCP_NODELAY over from the listening socket.
    m_server->set_socket_options([](socket_t sock) {
        const int on = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    });
    m_server->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        if (req.path != m_options.path) {
            res.status = 404;
            return;
        }
        // With the refuse fault even correct credentials get 401; when no credentials are set, a
        // fixed Basic challenge is sent.
        const bool refused = m_options.fault == CameraFault::kRefuse;
        if (refused || (m_auth.Required() &&
                        !m_auth.Check(req.get_header_value("Authorization"), req.method))) {
            res.status = 401;
            res.set_header("WWW-Authenticate", refused && !m_auth.Required()
                                                   ? std::string("Basic realm=\"vemora-sim\"")
                                                   : m_auth.Challenge());
            return;
        }
        if (m_options.fault == CameraFault::kStall) {
            std::unique_lock lock(m_mutex);
            // A stalled handler holds its request until Stop sets m_stop.
            m_stopping.wait(lock, [this] { return m_stop; });
            res.status = 503;
            return;
        }
        if (m_options.fault == CameraFault::kNoPreview && m_served.load() >= 1) {
            res.status = 503;
            return;
        }
        // fetch_add returns the old count, so pictures are numbered from 1.
        const unsigned long long number = m_served.fetch_add(1) + 1;
        std::string picture = DrawSnapshot(m_options.name, m_options.size, number);
        // Halving drops the JPEG end marker.
        if (m_options.fault == CameraFault::kBroken) picture.resize(picture.size() / 2);
        res.set_content(std::move(picture), "image/jpeg");
    });
}

SimCamera::~SimCamera() {
    Stop();
}

int SimCamera::Start() {
    int port = m_options.port;
    if (port == 0) {
        // bind_to_any_port returns the port the system chose, or a non-positive value on failure.
        port = m_server->bind_to_any_port("127.0.0.1");
        if (port <= 0) return 0;
    } else if (!m_server->bind_to_port("127.0.0.1", port)) {
        return 0;
    }
    m_thread = std::thread([this] {
        m_server->listen_after_bind();
        m_listenEnded = true;
    });
    return port;
}

void SimCamera::Stop() {
    {
        std::lock_guard lock(m_mutex);
        // m_stop changes under the mutex, so a handler testing it inside wait cannot miss the
        // notify.
        m_stop = true;
    }
    m_stopping.notify_all();
    // m_listenEnded also ends the wait below when listen returned without ever running.
    if (m_thread.joinable()) {
        // stop() only reaches a server that already listens
        while (!m_server->is_running() && !m_listenEnded.load()) std::this_thread::yield();
        m_server->stop();
        m_thread.join();
    }
}

}  // namespace sim
