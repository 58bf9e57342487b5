#pragma once
// TComm: the indicator's serial port, read-only, over termios.
//
// Delivery contract: one reader thread keeps one read of up to 1024 bytes outstanding; a read
// completes when more than ReadIntervalTimeout ms pass without a byte after at least one byte
// arrived, or when 1024 bytes are in. Each completed read of n bytes is copied into a fresh
// buffer of n + 1 bytes whose last byte is 0 and queued to the main thread's mailbox, where
// OnReceiveData runs with it; deliveries keep their order and the buffer lives until the
// handler returns. At most kMaxPending deliveries wait; the reader drops (and counts) any
// beyond that rather than let a busy main thread make the queue grow.
//
// Threads: create, configure, start and destroy on the main thread. The reader thread is
// owned by the TComm; StopComm and the destructor stop and join it, and deliveries still
// queued are dropped.

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

// Raised by StartComm when the port is missing, busy, not a serial line, or already open.
class ECommError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TCommReader;

class TComm : public QObject {
public:
    using TReceiveHandler =
        std::function<void(TComm* Sender, const char* Buffer, std::uint16_t BufferLength)>;

    static constexpr int kMaxRead = 1024;
    static constexpr int kMaxPending = 256;

    TComm();
    ~TComm() override;
    TComm(const TComm&) = delete;
    TComm& operator=(const TComm&) = delete;

    QString CommName;  // "COM1", "/dev/ttyUSB0", "ttyUSB0" (see SerialDevicePath)
    int BaudRate = 9600;
    int ReadIntervalTimeout = 0;  // ms
    TReceiveHandler OnReceiveData;
    // Runs on the main thread once when the open port hangs up or fails (its device went away);
    // the port stays open but reads nothing until StopComm.
    std::function<void(TComm* Sender)> OnPortLost;

    // Opens the port with 8 data bits, no parity, 1 stop bit, raw, DTR and RTS asserted
    // (failures to assert them are ignored), and starts the reader. The port is held with an
    // exclusive lock so that a second opener, in this or another process, is refused.
    void StartComm();
    void StopComm();
    bool IsOpen() const { return m_reader != nullptr; }
    // Deliveries the reader dropped because kMaxPending were waiting.
    std::uint64_t Dropped() const { return m_dropped.load(); }

private:
    void Deliver(const QByteArray& data);
    std::shared_ptr<std::atomic<int>> m_pending;
    std::atomic<std::uint64_t> m_dropped{0};
    std::shared_ptr<int> m_token;
    std::unique_ptr<TCommReader> m_reader;
};
