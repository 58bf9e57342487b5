/*
 * Binds a listening socket to a system-chosen loopback port, records the port and starts a thread
 * that accepts forever, keeping each accepted descriptor open unread and counting it. The
 * destructor shuts the listener down, which makes accept4 fail and the thread return. It then
 * joins that thread before closing the held connections and the listener.
 */
#include "testkit/silent_collector.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testkit {

SilentCollector::SilentCollector(int receiveBuffer) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) return;
    // Set on the listening socket, so the accepted ones have it from their start.
    if (receiveBuffer > 0)
        ::setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // On any failure here m_port stays 0 and no thread starts.
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
        ::listen(m_listen, 8) != 0)
        return;
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] {
        for (;;) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;  // shut down
            m_connections.push_back(fd);
            m_held.fetch_add(1);
        }
    });
}

SilentCollector::~SilentCollector() {
    if (m_listen >= 0) ::shutdown(m_listen, SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
    for (const int fd : m_connections) ::close(fd);
    if (m_listen >= 0) ::close(m_listen);
}

}  // namespace testkit
