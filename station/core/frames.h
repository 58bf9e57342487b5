#pragma once
// Indicator models and their 12-byte frames. Pure functions, any thread.

#include <QString>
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

// Weight in whole kilograms from positions 2 to 7 of a frame; positions 0, 1 and 8 to 11
// are not examined. Digit bytes count as their value minus 48, unchecked. The caller passes
// exactly 12 values.
std::int32_t DecodeKLD2008(const std::vector<int>& frame);

// The same sum, divided by 10 to the power of (byte 8 − 48) when that count is above 0
// (integer division, truncating toward zero).
std::int32_t DecodeYHA9(const std::vector<int>& frame);

// Device path of a serial port name: "COMn" (colons removed) is /dev/ttyS(n-1), a name that
// starts with "/" is used as it stands, any other name is looked up under /dev/.
std::string SerialDevicePath(const QString& commName);
