#include "station/core/comm.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QByteArray>
#include <cerrno>
#include <cstring>
#include <thread>

#include "station/core/frames.h"
#include "station/core/mailbox.h"

namespace {

speed_t BaudConstant(int baud) {
    switch (baud) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            return B9600;
    }
}

[[noreturn]] void Raise(const std::string& what, int err) {
    throw ECommError(what + ": " + std::strerror(err));
}

}  // namespace

// Owns the port descriptor and the reader thread; the destructor stops and joins the thread
// and closes the port. Delivers through the callback, on the reader thread.
class TCommReader {
public:
    TCommReader(int fd, int intervalMs, std::function<void(QByteArray)> deliver,
                std::function<void()> lost)
        : m_fd(fd), m_intervalMs(intervalMs), m_deliver(std::move(deliver)), m_lost(std::move(lost)) {
        m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_stopFd < 0) {
            const int err = errno;
            ::close(m_fd);
            Raise("eventfd", err);
        }
        m_thread = std::thread([this] { Run(); });
    }

    ~TCommReader() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(m_stopFd, &one, sizeof one);
        m_thread.join();
        ::close(m_stopFd);
        ::close(m_fd);
    }

private:
    void Run() {
        char buf[TComm::kMaxRead];
        int have = 0;
        bool portAlive = true;
        for (;;) {
            pollfd fds[2] = {{m_stopFd, POLLIN, 0}, {m_fd, POLLIN, 0}};
            const int timeout = have > 0 ? m_intervalMs : -1;
            const int rc = ::poll(fds, portAlive ? 2 : 1, timeout);
            if (rc < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[0].revents) return;
            if (rc == 0) {  // the pause after a burst
                Flush(buf, have);
                continue;
            }
            if (fds[1].revents & POLLIN) {
                const ssize_t n = ::read(m_fd, buf + have, sizeof buf - static_cast<size_t>(have));
                if (n > 0) {
                    have += static_cast<int>(n);
                    if (have == TComm::kMaxRead) Flush(buf, have);
                    continue;
                }
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            }
            // Hang-up or error: hand over what came, report the loss, then only wait for the stop.
            Flush(buf, have);
            portAlive = false;
            m_lost();
        }
    }

    void Flush(const char* buf, int& have) {
        if (have > 0) m_deliver(QByteArray(buf, have));
        have = 0;
    }

    int m_fd;
    int m_stopFd = -1;
    int m_intervalMs;
    std::function<void(QByteArray)> m_deliver;
    std::function<void()> m_lost;
    std::thread m_thread;
};

TComm::TComm() : m_pending(std::make_shared<std::atomic<int>>(0)) {
    MainMailbox();
}

TComm::~TComm() {
    StopComm();
}

void TComm::StartComm() {
    if (m_reader) throw ECommError("port already open: " + CommName.toStdString());
    const std::string path = SerialDevicePath(CommName);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) Raise("cannot open " + path, errno);
    auto fail = [&](const std::string& what) {
        const int err = errno;
        ::close(fd);
        Raise(what + " " + path, err);
    };
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) fail("port busy:");
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) fail("not a serial line:");
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB | CSIZE);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    const speed_t speed = BaudConstant(BaudRate);
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) fail("cannot configure");
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &lines);  // ENOTTY on a pseudo-terminal: not fatal
    ::tcflush(fd, TCIFLUSH);

    // Deliveries reach the main thread through its mailbox; a token per opening drops those
    // still queued when the port is closed. At most kMaxPending wait: the reader drops (and
    // counts) a delivery beyond that, as a serial line loses bytes nobody reads.
    MainMailbox();  // attached to the main thread from here on
    auto token = std::make_shared<int>(0);
    m_token = token;
    std::weak_ptr<int> alive = token;
    auto pending = m_pending;
    m_reader = std::make_unique<TCommReader>(fd, ReadIntervalTimeout,
                                             [this, alive, pending](QByteArray data) {
        if (pending->fetch_add(1) >= kMaxPending) {
            pending->fetch_sub(1);
            ++m_dropped;
            return;
        }
        MainMailbox().Post([this, alive, pending, data = std::move(data)] {
            pending->fetch_sub(1);
            if (!alive.expired()) Deliver(data);
        });
    }, [this, alive] {
        MainMailbox().Post([this, alive] {
            if (!alive.expired() && OnPortLost) OnPortLost(this);
        });
    });
}

void TComm::StopComm() {
    m_reader.reset();
    m_token.reset();
}

void TComm::Deliver(const QByteArray& data) {
    // QByteArray keeps a 0 byte after its data: the n + 1 byte buffer of the contract.
    if (OnReceiveData)
        OnReceiveData(this, data.constData(), static_cast<std::uint16_t>(data.size()));
}
