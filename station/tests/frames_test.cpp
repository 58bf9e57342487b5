// Indicator models, the two decoders and serial port names.
#include <gtest/gtest.h>

#include <QByteArray>
#include <cstdio>
#include <string>
#include <vector>

#include "station/core/frames.h"

namespace {

// Each byte is taken as unsigned char, so bytes above 127 become 128..255 and not negative values.
std::vector<int> Frame(const std::string& bytes) {
    std::vector<int> v;
    for (unsigned char c : bytes) v.push_back(c);
    return v;
}

// 12 bytes: STX, sign, six digits, decimal count, two check characters, ETX.
std::vector<int> Frame(const char* digits, char decimals, char first = 0x02, char last = 0x03,
                       char sign = '+') {
    std::string s;
    s += first;
    s += sign;
    s += digits;
    s += decimals;
    // The two check characters are fixed; a separate test shows the decoders ignore them.
    s += "1B";
    s += last;
    return Frame(s);
}

// Expected results for the same frame from each decoder. KLD2008 ignores the decimal count, and
// YHA9 divides by ten to its power.
struct DecodeRow {
    const char* name;
    std::vector<int> frame;
    int yha9;
    int kld2008;
};

// Digits are read as byte minus '0' and weighted by place. A space gives -16, so " 00100" is
// -16*100000 + 100 = -1599900. With '1' decimal, " 00105" is -1599895, and YHA9 gives -159989
// after truncation. Bytes of 255 give 207 per digit: 207*111111 = 22999977. A decimal count of 207
// makes YHA9 return 0.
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
        {"minus sign negates", Frame("001500", '0', 0x02, 0x03, '-'), -1500, -1500},
        {"minus sign after the decimal division", Frame("004816", '2', 0x02, 0x03, '-'), -48,
         -4816},
        {"minus zero is zero", Frame("000000", '0', 0x02, 0x03, '-'), 0, 0},
        {"minus sign on a negative sum gives a positive weight",
         Frame(" 00100", '0', 0x02, 0x03, '-'), 1599900, 1599900},
        {"any other sign byte is plus", Frame("001500", '0', 0x02, 0x03, '~'), 1500, 1500},
        {"minus sign outside position 1 is ignored", Frame("\x02+001500-1B-"), 1500, 1500},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The decoders read fixed positions, so a row of the wrong length would not test them.
        ASSERT_EQ(r.frame.size(), 12u);
        EXPECT_EQ(DecodeYHA9(r.frame), r.yha9);
        EXPECT_EQ(DecodeKLD2008(r.frame), r.kld2008);
    }
}

// Position 1 is set only to 0x7f, never to '-', because a minus there would negate the weight.
// Positions 0, 9, 10 and 11 get both values.
TEST(Decoders, BytesOutsideTheWeightHaveNoEffect) {
    const auto a = Frame("004816", '0', 0x02, 0x03);
    auto b = a;
    for (int pos : {0, 1, 9, 10, 11}) b[static_cast<size_t>(pos)] = 0x7f;
    for (int pos : {0, 9, 10, 11}) b[static_cast<size_t>(pos)] = 0x2D;
    EXPECT_EQ(DecodeYHA9(a), DecodeYHA9(b));
    EXPECT_EQ(DecodeKLD2008(a), DecodeKLD2008(b));
}

// "%06d" fills six digits plus the NUL in the 8-byte buffer for weights up to 999999. The frame is
// 12 bytes with decimal count '0'.
QByteArray F(int kg) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06d", kg);
    return QByteArray("\x02+") + digits + "01B\x03";
}

// Deliveries in, frames (as their weights), dropped counts and rejections out.
TEST(FrameSplitter, DeliveryTable) {
    struct Row {
        const char* name;
        std::vector<QByteArray> deliveries;
        std::vector<int> weights;          // of all frames, in order
        std::vector<std::size_t> dropped;  // per delivery
        // dropped and rejected hold one entry per delivery, and are read by the delivery's index.
        std::vector<bool> rejected;        // per delivery
        std::size_t waitingAfter;
    };
    // The length is given as 12. This has a frame's layout, but 'x' takes the place of STX and
    // ETX.
    const QByteArray noFrame(
        "x+001560"
        "01Bx",
        12);
    // Worked counts for three rows. In "bytes before, between and after", 2 + 3 + 1 = 6 bytes are
    // dropped. In the rejection row, the third delivery's 8 leading bytes follow no STX and are
    // dropped. In the last row, 171 frames make 2052 bytes, so the first 1024 are 85 frames plus 4
    // bytes, which wait for the rest.
    const std::vector<Row> rows = {
        {"one frame", {F(1560)}, {1560}, {0}, {false}, 0},
        // Line noise of a frame's length is no weight (it was once weighed as 1,888,887 kg).
        {"12 bytes that are no frame are rejected", {noFrame}, {}, {0}, {true}, 0},
        {"12 bytes of line noise are rejected",
         {QByteArray("AAAAAAAA0AAA", 12)},
         {},
         {0},
         {true},
         0},
        {"12 bytes that end one frame and start the next are joined",
         {F(1) + F(2).left(6), F(2).mid(6) + F(3).left(6), F(3).mid(6)},
         {1, 2, 3},
         {0, 0, 0},
         {false, false, false},
         0},
        {"frames back to back", {F(1) + F(2) + F(3)}, {1, 2, 3}, {0}, {false}, 0},
        {"a frame split between deliveries is joined",
         {F(1) + F(2).left(5), F(2).mid(5) + F(3)},
         {1, 2, 3},
         {0, 0},
         {false, false},
         0},
        {"a frame split over three deliveries",
         {F(1) + F(2).left(3), F(2).mid(3, 4), F(2).mid(7) + F(3)},
         {1, 2, 3},
         {0, 0, 0},
         {false, false, false},
         0},
        {"partial left at the end waits", {F(1) + F(2).left(11)}, {1}, {0}, {false}, 11},
        {"bytes before, between and after frames are dropped",
         {"ab" + F(1) + "cde" + F(2) + "f"},
         {1, 2},
         {6},
         {false},
         0},
        {"STX without ETX eleven bytes on is dropped",
         {"\x02"
          "abc" +
          F(1)},
         {1},
         {4},
         {false},
         0},
        {"noise between STX and ETX is no frame",
         {"\x02+00a560"
          "01B\x03" +
          F(1)},
         {1},
         {12},
         {false},
         0},
        {"12 bytes after a partial drop the partial",
         {F(1) + F(2).left(4), F(3)},
         {1, 3},
         {0, 4},
         {false, false},
         0},
        {"no frame in 13 bytes is rejected whole", {QByteArray(13, 'x')}, {}, {0}, {true}, 0},
        {"11 bytes that start a frame wait", {F(1).left(11)}, {}, {0}, {false}, 11},
        {"11 bytes that start no frame are rejected", {F(1).mid(1)}, {}, {0}, {true}, 0},
        {"a frame's first piece waits for its rest",
         {F(1).left(5), F(1).mid(5)},
         {1},
         {0, 0},
         {false, false},
         0},
        {"a piece after noise waits, the noise is dropped",
         {"xyz" + F(1).left(4), F(1).mid(4)},
         {1},
         {3, 0},
         {false, false},
         0},
        {"a rejected delivery drops the partial before it",
         {F(1) + F(2).left(4), QByteArray(30, 'x'), F(3).mid(4) + F(4)},
         {1, 4},
         {0, 0, 8},
         {false, true, false},
         0},
        {"1024-byte deliveries of a continuous stream",
         {[] {
              QByteArray s;
              for (int i = 0; i < 171; ++i) s += F(i);
              return s.left(1024);
          }(),
          [] {
              QByteArray s;
              for (int i = 0; i < 171; ++i) s += F(i);
              return s.mid(1024);
          }()},
         [] {
             std::vector<int> w;
             for (int i = 0; i < 171; ++i) w.push_back(i);
             return w;
         }(),
         {0, 0},
         {false, false},
         0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh splitter per row, because bytes waiting from one row would join the next.
        TFrameSplitter splitter;
        std::vector<int> weights;
        for (std::size_t i = 0; i < r.deliveries.size(); ++i) {
            const TFrameSplitter::TCut cut = splitter.Cut(
                r.deliveries[i].constData(), static_cast<std::size_t>(r.deliveries[i].size()));
            for (const QByteArray& f : cut.frames) {
                ASSERT_EQ(f.size(), 12);
                // KLD2008 is used because it ignores the decimal count, so the weight equals the
                // digits F wrote.
                weights.push_back(DecodeKLD2008(Frame(f.toStdString())));
            }
            EXPECT_EQ(cut.dropped, r.dropped[i]) << "delivery " << i;
            EXPECT_EQ(cut.rejected, r.rejected[i]) << "delivery " << i;
        }
        EXPECT_EQ(weights, r.weights);
        // Waiting() counts the bytes of an incomplete frame still held after the last delivery.
        EXPECT_EQ(splitter.Waiting(), r.waitingAfter);
    }
}

// Names match regardless of letter case but exactly otherwise: a trailing space or an unknown
// model gives None, with baud and interval 0.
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

// "COMn" maps to /dev/ttyS(n-1), ignoring case and a trailing colon. Paths starting with '/' pass
// unchanged, and other names get "/dev/" in front, including COM0 and COMX.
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
