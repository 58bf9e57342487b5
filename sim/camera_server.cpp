#include "sim/camera_server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "sim/camera_picture.h"

namespace sim {

SimCamera::SimCamera(CameraOptions options)
    : options_(std::move(options)),
      auth_(options_.auth, options_.user, options_.password),
      server_(std::make_unique<httplib::Server>()) {
    server_->set_keep_alive_timeout(1);
    // Small answers (the 401 challenge) must not wait for the client's delayed ACK; accepted
    // sockets take TCP_NODELAY over from the listening socket.
    server_->set_socket_options([](socket_t sock) {
        const int on = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    });
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        if (req.path != options_.path) {
            res.status = 404;
            return;
        }
        const bool refused = options_.fault == CameraFault::kRefuse;
        if (refused ||
            (auth_.Required() && !auth_.Check(req.get_header_value("Authorization"), req.method))) {
            res.status = 401;
            res.set_header("WWW-Authenticate", refused && !auth_.Required()
                                                   ? std::string("Basic realm=\"vemora-sim\"")
                                                   : auth_.Challenge());
            return;
        }
        if (options_.fault == CameraFault::kStall) {
            std::unique_lock lock(mutex_);
            stopping_.wait(lock, [this] { return stop_; });
            res.status = 503;
            return;
        }
        if (options_.fault == CameraFault::kNoPreview && served_.load() >= 1) {
            res.status = 503;
            return;
        }
        const unsigned long long number = served_.fetch_add(1) + 1;
        std::string picture = DrawSnapshot(options_.name, options_.size, number);
        if (options_.fault == CameraFault::kBroken) picture.resize(picture.size() / 2);
        res.set_content(std::move(picture), "image/jpeg");
    });
}

SimCamera::~SimCamera() {
    Stop();
}

int SimCamera::Start() {
    int port = options_.port;
    if (port == 0) {
        port = server_->bind_to_any_port("127.0.0.1");
        if (port <= 0) return 0;
    } else if (!server_->bind_to_port("127.0.0.1", port)) {
        return 0;
    }
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        listenEnded_ = true;
    });
    return port;
}

void SimCamera::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    stopping_.notify_all();
    if (thread_.joinable()) {
        // stop() only reaches a server that already listens
        while (!server_->is_running() && !listenEnded_.load()) std::this_thread::yield();
        server_->stop();
        thread_.join();
    }
}

}  // namespace sim
