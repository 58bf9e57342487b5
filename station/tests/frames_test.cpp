// Indicator models, the two decoders and serial port names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/core/frames.h"

namespace {

std::vector<int> Frame(const std::string& bytes) {
    std::vector<int> v;
    for (unsigned char c : bytes) v.push_back(c);
    return v;
}

// 12 bytes: STX, sign, six digits, decimal count, two check characters, ETX.
std::vector<int> Frame(const char* digits, char decimals, char first = 0x02, char last = 0x03) {
    std::string s;
    s += first;
    s += '+';
    s += digits;
    s += decimals;
    s += "1B";
    s += last;
    return Frame(s);
}

struct DecodeRow {
    const char* name;
    std::vector<int> frame;
    int yha9;
    int kld2008;
};

TEST(Decoders, Table) {
    const std::vector<DecodeRow> rows = {
        {"no decimals", Frame("004816", '0'), 4816, 4816},
        {"one decimal divides by 10", Frame("004816", '1'), 481, 4816},
        {"two decimals divide by 100", Frame("004816", '2'), 48, 4816},
        {"three decimals divide by 1000", Frame("004816", '3'), 4, 4816},
        {"count below 0 leaves the sum", Frame("004816", '/'), 4816, 4816},
        {"large count gives 0", Frame("004816", '9'), 0, 4816},
        {"non-digit count ('A' = 17) gives 0", Frame("999999", 'A'), 0, 999999},
        {"indicator frame 1560", Frame("\x02+0015600\x31\x39\x03"), 1560, 1560},
        {"indicator frame 0", Frame("\x02+0000000\x31\x42\x03"), 0, 0},
        {"space in the hundred-thousands digit", Frame(" 00100", '0'), -1599900, -1599900},
        {"space in the units digit", Frame("00010 ", '0'), 84, 84},
        {"negative sum truncates toward zero", Frame(" 00105", '1'), -159989, -1599895},
        {"maximum", Frame("999999", '0'), 999999, 999999},
        {"byte 255 everywhere", std::vector<int>(12, 255), 0, 22999977},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(r.frame.size(), 12u);
        EXPECT_EQ(DecodeYHA9(r.frame), r.yha9);
        EXPECT_EQ(DecodeKLD2008(r.frame), r.kld2008);
    }
}

TEST(Decoders, BytesOutsideTheWeightHaveNoEffect) {
    const auto a = Frame("004816", '0', 0x02, 0x03);
    auto b = a;
    for (int pos : {0, 1, 9, 10, 11}) b[static_cast<size_t>(pos)] = 0x7f;
    EXPECT_EQ(DecodeYHA9(a), DecodeYHA9(b));
    EXPECT_EQ(DecodeKLD2008(a), DecodeKLD2008(b));
}

TEST(MeterModels, Table) {
    struct Row {
        const char* type;
        TMeterModel model;
        int baud;
        int interval;
    };
    const Row rows[] = {
        {"YH_A9", TMeterModel::YH_A9, 4800, 50},
        {"yh_a9", TMeterModel::YH_A9, 4800, 50},
        {"KL_D2008", TMeterModel::KL_D2008, 9600, 10},
        {"Kl_d2008", TMeterModel::KL_D2008, 9600, 10},
        {"", TMeterModel::None, 0, 0},
        {"YH_A9 ", TMeterModel::None, 0, 0},
        {"XK3190", TMeterModel::None, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        EXPECT_EQ(MeterModelOf(r.type), r.model);
        EXPECT_EQ(MeterPortSettings(r.model).baudRate, r.baud);
        EXPECT_EQ(MeterPortSettings(r.model).readIntervalTimeoutMs, r.interval);
    }
}

TEST(SerialNames, Table) {
    const std::pair<const char*, const char*> rows[] = {
        {"COM1", "/dev/ttyS0"},
        {"com3", "/dev/ttyS2"},
        {"COM12:", "/dev/ttyS11"},
        {"/tmp/vemora-com1", "/tmp/vemora-com1"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"COM0", "/dev/COM0"},
        {"COMX", "/dev/COMX"},
    };
    for (const auto& [name, path] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(SerialDevicePath(name), path);
    }
}

}  // namespace
