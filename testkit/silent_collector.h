#pragma once
// A TCP peer on a loopback port that accepts every connection and never reads from it: a log
// collector that has stopped taking data while it still holds the connection.

#include <atomic>
#include <thread>
#include <vector>

namespace testkit {

class SilentCollector {
public:
    // receiveBuffer > 0: the accepted connections' receive buffer in bytes (they fill sooner);
    // 0 leaves the system's.
    explicit SilentCollector(int receiveBuffer = 0);
    ~SilentCollector();
    SilentCollector(const SilentCollector&) = delete;
    SilentCollector& operator=(const SilentCollector&) = delete;
    // 0 when no port could be had.
    int Port() const { return m_port; }
    // True once a connection is held.
    bool Holding() const { return m_held.load() > 0; }

private:
    int m_listen = -1;
    int m_port = 0;
    std::atomic<int> m_held{0};
    std::vector<int> m_connections;  // the accepting thread's until it ends
    std::thread m_thread;
};

}  // namespace testkit
