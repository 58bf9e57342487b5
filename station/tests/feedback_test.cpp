// Log pane lines and trace lines through the real debug channel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QRegularExpression>

#include "testkit/channel_reader.h"
#include "testkit/testkit.h"
#include "station/core/feedback.h"
#include "station/tests/station_testutil.h"

namespace {

TEST(AddLog, RepeatsAreSuppressedUntilAnotherLineComesBetween) {
    struct Row {
        const char* name;
        std::vector<const char*> texts;
        std::vector<const char*> lines;
    };
    // A text is dropped only when it equals the text just before it. The third row shows that the
    // last text starts empty, so a leading "" is suppressed.
    const std::vector<Row> rows = {
        {"two equal in a row", {"a", "a"}, {"a"}},
        {"same again after another", {"a", "b", "a"}, {"a", "b", "a"}},
        {"empty text at start equals the empty last text", {"", "x", ""}, {"x", ""}},
        {"Chinese",
         {"请扫码后称重", "请扫码后称重", "称重完成请下磅"},
         {"请扫码后称重", "称重完成请下磅"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row gets its own capture, so rows do not see each other's lines.
        stationtest::LogCapture log;
        for (const char* t : r.texts) AddLog(QString::fromUtf8(t));
        QStringList expected;
        for (const char* l : r.lines) expected << QString::fromUtf8(l);
        EXPECT_EQ(log.Lines(), expected);
    }
}

TEST(AddLog, LineHasTheTimePrefix) {
    QString line;
    // Cleared first, so this text cannot be suppressed as a repeat of a line an earlier test wrote
    // last.
    LastLogText.clear();
    SetLogSink([&](const QString& l) { line = l; });
    AddLog(QString::fromUtf8("重量清零提交"));
    // The sink is removed so later AddLog calls do not write into the local line after it is gone.
    SetLogSink(nullptr);
    // The time prefix is a 24-hour HH:MM:SS, followed by " > " and the text unchanged.
    EXPECT_TRUE(QRegularExpression(
                    QString::fromUtf8("^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9] > 重量清零提交$"))
                    .match(line)
                    .hasMatch())
        << line.toStdString();
    EXPECT_EQ(LastLogText, QString::fromUtf8("重量清零提交"));
}

TEST(WriteTrace, EveryLineStartsWithTheMarker) {
    testkit::ChannelReader reader;
    ASSERT_TRUE(reader.Opened());
    // The empty text must still produce a line, which is the marker alone.
    const char* const texts[] = {"==重量稳定了,开始拍照==", "", "=", "LoginErrCode1: 7"};
    for (const char* t : texts) WriteTrace(QString::fromUtf8(t));
    WriteTraceUtf8(std::string(6000, 'x'));            // cut to what the channel carries
    // The explicit length of 10 keeps every byte: 4 + the 0xff byte + 5.
    WriteTraceUtf8(std::string("bad \xff utf8", 10));  // invalid bytes replaced
    // Four texts plus the two lines above make six.
    const auto lines = reader.WaitFor(6);
    std::vector<std::string> mine;
    for (const auto& l : lines)
        if (l.pid == static_cast<std::uint32_t>(::getpid())) mine.push_back(l.text);
    ASSERT_EQ(mine.size(), 6u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(mine[i], std::string("[MZ] ") + texts[i]);
    // 4091 is the 5-byte marker plus 4086 of the 6000 'x' bytes.
    EXPECT_EQ(mine[4].size(), 4091u);
    EXPECT_EQ(mine[4].substr(0, 6), "[MZ] x");
    // The invalid 0xff byte comes out as U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(mine[5], "[MZ] bad \xef\xbf\xbd utf8");
}

}  // namespace
