#pragma once
// Indicator models and their 12-byte frames. Pure functions, any thread.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class TMeterModel { None, YH_A9, KL_D2008 };

// The model of a meterType text, compared after conversion to upper case.
TMeterModel MeterModelOf(const QString& meterType);

struct TMeterPortSettings {
    int baudRate = 0;
    int readIntervalTimeoutMs = 0;
};
// Serial settings of a known model ({0, 0} for None).
TMeterPortSettings MeterPortSettings(TMeterModel model);

// Weight in whole kilograms from positions 2 to 7 of a frame. Digit bytes count as their value
// minus 48, unchecked. Position 1 is the sign: '-' (0x2D) makes the weight the negative of the
// sum, any other byte leaves it as it is; positions 0, 8 (here), 9, 10 and 11 are not
// examined. The caller passes exactly 12 values.
std::int32_t DecodeKLD2008(const std::vector<int>& frame);

// The same sum, divided by 10 to the power of (byte 8 − 48) when that count is above 0
// (integer division, truncating toward zero), then signed by position 1 as above.
std::int32_t DecodeYHA9(const std::vector<int>& frame);

// Cuts the port's deliveries into 12-byte frames. Main thread (the owner's), no locking.
//
// A frame starts with STX (0x02), has ETX (0x03) at position 11 and digits at the six weight
// places (2 to 7): line noise is never read as a weight. A delivery of exactly one frame is
// that frame (a partial frame waiting before it is dropped). Any other delivery, 12 bytes of
// something else included, is joined to the partial frame the previous one left and cut into
// frames; a piece at the end that starts with STX and is shorter than a frame waits for the
// next delivery, and bytes that start no frame are dropped and counted. So a frame that
// arrives in pieces (a USB adapter hands on what it has every few milliseconds, and a pause
// between two pieces can outlast the read interval) is read whole. A delivery that yields
// neither a frame nor a piece that waits is rejected whole: nothing of it is kept or counted,
// and a partial frame waiting before it is dropped.
class TFrameSplitter {
public:
    static constexpr std::size_t kFrameBytes = 12;

    struct TCut {
        std::vector<QByteArray> frames;  // each exactly kFrameBytes long
        std::size_t dropped = 0;         // bytes that fit no frame
        bool rejected = false;           // no frame in it
    };
    TCut Cut(const char* data, std::size_t length);
    // Bytes waiting for the rest of their frame.
    std::size_t Waiting() const { return static_cast<std::size_t>(m_partial.size()); }
    void Clear() { m_partial.clear(); }

private:
    QByteArray m_partial;
};

// Device path of a serial port name: "COMn" (colons removed) is /dev/ttyS(n-1), a name that
// starts with "/" is used as it stands, any other name is looked up under /dev/.
std::string SerialDevicePath(const QString& commName);
