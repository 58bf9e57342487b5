// Requests per picture, counted on the wire by a loopback relay between netcam and a real
// `vemora-sim camera`: after the first challenge a picture is one request.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "netcam/netcam.h"
#include "netcam/tests/camera_fixture.h"

namespace netcam::test {
namespace {

// Relays one connection at a time from its own loopback port to the camera and counts the
// requests (lines starting "GET ") and the 401 answers that pass. Owns its thread.
class CountingRelay {
public:
    explicit CountingRelay(int cameraPort) : m_cameraPort(cameraPort) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        ::listen(m_listen, 8);
        m_stop = ::eventfd(0, EFD_CLOEXEC);
        m_thread = std::thread([this] { Run(); });
    }
    ~CountingRelay() {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(m_stop, &one, sizeof one);
        m_thread.join();
        ::close(m_stop);
        ::close(m_listen);
    }
    int Port() const { return m_port; }
    int Requests() const { return m_requests; }
    int Challenges() const { return m_challenges; }
    int Connections() const { return m_connections; }

private:
    void Run() {
        int client = -1, camera = -1;
        std::string up, down;  // bytes seen, for counting across reads
        for (;;) {
            pollfd fds[4] = {{m_stop, POLLIN, 0}, {m_listen, POLLIN, 0}, {client, POLLIN, 0},
                             {camera, POLLIN, 0}};
            if (::poll(fds, 4, -1) < 0) continue;
            if (fds[0].revents) break;
            if (fds[1].revents & POLLIN) {
                if (client >= 0) ::close(client);
                if (camera >= 0) ::close(camera);
                client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                camera = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                a.sin_port = htons(static_cast<std::uint16_t>(m_cameraPort));
                ::connect(camera, reinterpret_cast<sockaddr*>(&a), sizeof a);
                ++m_connections;
                continue;
            }
            if (!Pass(fds[2], client, camera, up, "GET ", m_requests) ||
                !Pass(fds[3], camera, client, down, "HTTP/1.1 401", m_challenges)) {
                ::close(client);
                ::close(camera);
                client = camera = -1;
            }
        }
        if (client >= 0) ::close(client);
        if (camera >= 0) ::close(camera);
    }
    // Forwards what from has; counts marker at line starts. False when the connection ended.
    static bool Pass(const pollfd& p, int from, int to, std::string& seen, const char* marker,
                     std::atomic<int>& count) {
        if (from < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) return true;
        char buf[65536];
        const ssize_t n = ::read(from, buf, sizeof buf);
        if (n <= 0) return false;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buf + done, static_cast<size_t>(n - done));
            if (w <= 0) return false;
            done += w;
        }
        // Only the head of each message matters; keep a short tail to match across reads.
        seen.append(buf, static_cast<size_t>(std::min<ssize_t>(n, 4096)));
        const std::string m(marker);
        for (std::size_t at = 0; (at = seen.find(m, at)) != std::string::npos; at += m.size())
            if (at == 0 || seen[at - 1] == '\n') ++count;
        seen = seen.size() > m.size() ? seen.substr(seen.size() - m.size()) : seen;
        return true;
    }

    int m_cameraPort;
    int m_listen = -1;
    int m_stop = -1;
    int m_port = 0;
    std::atomic<int> m_requests{0}, m_challenges{0}, m_connections{0};
    std::thread m_thread;
};

class NetcamRequestsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(NetcamRequestsTest, PictureAfterTheFirstChallengeIsOneRequest) {
    CameraProcess camera;
    ASSERT_TRUE(camera.Start({"--user", "admin", "--password", "12345", "--auth", GetParam()}));
    CountingRelay relay(camera.Port());
    NET_DVR_Init();
    NETCAM_DEVICEINFO info{};
    const std::int32_t handle = NET_DVR_Login_V30(
        "127.0.0.1", static_cast<std::uint16_t>(relay.Port()), "admin", "12345", &info);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(relay.Requests(), 2);  // the challenge and the answer
    EXPECT_EQ(relay.Challenges(), 1);
    TempDir dir;
    const NETCAM_JPEGPARA para{0, 19};
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        const std::string file = dir.File("p" + std::to_string(i) + ".jpg");
        ASSERT_NE(NET_DVR_CaptureJPEGPicture(handle, 1, &para, file.c_str()), 0);
        EXPECT_EQ(relay.Requests(), 2 + i);
        EXPECT_EQ(relay.Challenges(), 1);
    }
    EXPECT_EQ(relay.Connections(), 1);  // one connection, kept
}

INSTANTIATE_TEST_SUITE_P(Auth, NetcamRequestsTest, ::testing::Values("digest", "basic"),
                         [](const auto& p) { return std::string(p.param); });

}  // namespace
}  // namespace netcam::test
