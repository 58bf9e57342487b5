// The per-weighbridge settings file: defaults, integer rules, the 2047-character cut, writes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cerrno>
#include <cstring>

#include <QFile>
#include <QFileInfo>
#include <QString>

#include "platform/profile.h"
#include "station/core/session.h"
#include "station/settings/settings_file.h"
#include "testkit/testkit.h"

namespace {

// Every key is read from and written to this one section.
const std::string kSection = "参数";

// Returns the UTF-8 literal unchanged, as the std::string that the profile functions take for a
// key.
std::string Key(const char* utf8) {
    return utf8;
}

// A missing file yields the built-in defaults, and reading it leaves the file uncreated.
TEST(StationSettingsFile, MissingFileGivesTheDefaultsAndCreatesNothing) {
    testkit::TempDir dir;
    const QString path = QString::fromStdString(dir.File("一号磅.txt"));
    const TConfig c = ReadConfigFile(path);
    EXPECT_EQ(c.cam1Ip, QStringLiteral("192.168.1.64"));
    EXPECT_EQ(c.cam2IP, QStringLiteral("192.168.1.65"));
    EXPECT_EQ(c.cam1port, 8000);
    EXPECT_EQ(c.cam2port, 8000);
    EXPECT_EQ(c.camLoginUserName, QStringLiteral("admin"));
    EXPECT_EQ(c.camLoginPwd, QStringLiteral("80796"));
    EXPECT_EQ(c.yiBiaoCom, QStringLiteral("COM1"));
    EXPECT_EQ(c.weight_same_count, 100);
    EXPECT_FALSE(QFile::exists(path));
}

TEST(StationSettingsFile, IntegerKeys) {
    struct TCase {
        const char* text;
        std::int32_t expected;
    };
    // The accepted forms are decimal with an optional sign and hex written with 0x, 0X or $. An
    // empty text, a bare prefix, trailing characters, an inner space or a value beyond 32 bits
    // falls back to the default of 8000. "0xFFFFFFFF" fits 32 bits and comes back as -1, while
    // "0x100000000" does not fit.
    const TCase cases[] = {
        {"9000", 9000},     {"0x1F90", 8080},
        {"0X1f90", 8080},   {"$1F90", 8080},
        {"-5", -5},         {"+7", 7},
        {"abc", 8000},      {"", 8000},
        {"0x", 8000},       {"0xZZ", 8000},
        {"12abc", 8000},    {"99999999999", 8000},
        {"0xFFFFFFFF", -1}, {"0x100000000", 8000},
        {"$", 8000},        {"1 2", 8000},
    };
    testkit::TempDir dir;
    const std::string file = dir.File("b.txt");
    for (const TCase& c : cases) {
        ASSERT_TRUE(platform::WriteProfileString(file, kSection, Key("摄像机1端口"), c.text));
        EXPECT_EQ(ReadConfigFile(QString::fromStdString(file)).cam1port, c.expected)
            << "text \"" << c.text << "\"";
        // Parsing the text directly with 8000 as the default must agree with reading it through
        // the file.
        EXPECT_EQ(ParseCfgInt(QString::fromLatin1(c.text), 8000), c.expected) << c.text;
    }
}

TEST(StationSettingsFile, TextValuesAreCutAt2047Characters) {
    testkit::TempDir dir;
    const std::string file = dir.File("b.txt");
    // The cut counts characters, not bytes: 3000 copies of a three-byte character keep 2047
    // characters.
    const QString longName = QString(3000, QChar(u'摄'));
    ASSERT_TRUE(
        platform::WriteProfileString(file, kSection, Key("摄像机账号"), longName.toStdString()));
    const TConfig c = ReadConfigFile(QString::fromStdString(file));
    EXPECT_EQ(c.camLoginUserName, longName.left(2047));
}

// Only the bound weighbridge's file is read, so COM3 in 一号磅.txt is ignored. Camera 1's port is
// absent from 二号磅.txt and takes the default 8000.
TEST(StationSettingsFile, LoadFromCfgUsesTheBoundWeighbridgesFile) {
    testkit::TempDir dir;
    TStationSession session;
    session.AppPath = QString::fromStdString(dir.Path()) + "/";
    session.DiBangInfo.bulkName = QStringLiteral("二号磅");
    ASSERT_TRUE(platform::WriteProfileString(dir.File("二号磅.txt"), kSection, Key("仪表串口"),
                                             "/dev/ttyUSB0"));
    ASSERT_TRUE(
        platform::WriteProfileString(dir.File("一号磅.txt"), kSection, Key("仪表串口"), "COM3"));
    LoadFromCfg(session);
    EXPECT_EQ(session.Config.yiBiaoCom, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(session.Config.cam1port, 8000);
}

TEST(StationSettingsFile, WriteStoresAllEightKeysInOrderAndReadsBack) {
    testkit::TempDir dir;
    const QString path = QString::fromStdString(dir.File("b.txt"));
    TConfigTexts v;
    v.cam1Ip = "10.0.0.1";
    v.cam2IP = "10.0.0.2";
    v.cam1port = "0x50";
    v.cam2port = "81";
    v.camLoginUserName = "u";
    v.camLoginPwd = "p w";
    v.yiBiaoCom = "COM4";
    v.weight_same_count = "120";
    // Ports and counts are stored as the typed text: "0x50" is written as is and reads back as 80.
    WriteConfigFile(path, v);
    EXPECT_EQ(platform::GetProfileKeys(path.toStdString(), kSection),
              (std::vector<std::string>{"摄像机1IP", "摄像机2IP", "摄像机1端口", "摄像机2端口",
                                        "摄像机账号", "摄像机密码", "仪表串口", "重量稳定个数"}));
    const TConfig c = ReadConfigFile(path);
    EXPECT_EQ(c.cam1Ip, "10.0.0.1");
    EXPECT_EQ(c.cam2IP, "10.0.0.2");
    EXPECT_EQ(c.cam1port, 0x50);
    EXPECT_EQ(c.cam2port, 81);
    EXPECT_EQ(c.camLoginPwd, "p w");
    EXPECT_EQ(c.yiBiaoCom, "COM4");
    EXPECT_EQ(c.weight_same_count, 120);
    struct stat st {};
    ASSERT_EQ(::stat(path.toStdString().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // it holds the camera password
}

// The mode is narrowed on every write, not only when the file is created.
TEST(StationSettingsFile, AWiderFileBecomes0600WhenWritten) {
    testkit::TempDir dir;
    const QString path = QString::fromStdString(dir.File("b.txt"));
    testkit::WriteFile(path.toStdString(), "[x]\n");
    ::chmod(path.toStdString().c_str(), 0644);
    WriteConfigFile(path, TConfigTexts{});
    struct stat st {};
    ASSERT_EQ(::stat(path.toStdString().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(StationSettingsFile, NamesFromTheServiceNeverLeaveTheFolder) {
    struct Row {
        const char* name;
        QString bulkName;
        QString file;  // expected file name
    };
    const QString longName(300, QChar(u'磅'));
    // Slashes, control characters and NUL each become '_', and a leading dot becomes '_'. So
    // "../x" gives "_._x", and ".." gives "_." followed by ".txt".
    const Row rows[] = {
        {"parent folder", "../x", "_._x.txt"},
        {"sub folder", "a/b", "a_b.txt"},
        {"control character", QStringLiteral("a\nb\x01"), "a_b_.txt"},
        {"NUL", QString(QStringLiteral("a")) + QChar(u'\0') + "b", "a_b.txt"},
        {"hidden", ".hidden", "_hidden.txt"},
        {"only dots", "..", "_..txt"},
        {"plain Chinese", QStringLiteral("二号磅"), QStringLiteral("二号磅.txt")},
        {"300 characters", longName, longName.left(66) + ".txt"},  // 66 x 3 bytes <= 200
    };
    testkit::TempDir dir;
    TStationSession session;
    session.AppPath = QString::fromStdString(dir.Path()) + "/";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        session.DiBangInfo.bulkName = r.bulkName;
        const QString path = SettingsFilePath(session);
        EXPECT_EQ(path, session.AppPath + r.file);
        // The resolved file's folder is always the station folder, so no name reaches a parent or
        // a subfolder.
        EXPECT_EQ(QFileInfo(path).absolutePath() + "/", session.AppPath);
        WriteConfigFile(path, TConfigTexts{});  // the file can be made, inside the folder
        EXPECT_TRUE(QFile::exists(path));
    }
}

TEST(StationSettingsFile, AnUnwritableFileRaises) {
    testkit::TempDir dir;
    const QString missing = QString::fromStdString(dir.File("no/such/dir/b.txt"));
    try {
        WriteConfigFile(missing, {});
        ADD_FAILURE() << "no error";
    } catch (const ESettingsWriteError& e) {
        // The person at the station is told which file and why.
        const QString text = QString::fromStdString(e.what());
        EXPECT_TRUE(text.contains(missing)) << e.what();
        // The message carries both the path and the system's reason, here "no such file or
        // directory".
        EXPECT_TRUE(text.contains(QString::fromLocal8Bit(std::strerror(ENOENT)))) << e.what();
    }
    const std::string locked = dir.File("locked");
    ASSERT_EQ(::mkdir(locked.c_str(), 0500), 0);
    // Root ignores directory permissions, so the write into the 0500 folder is only expected to
    // fail for other users.
    if (::geteuid() != 0) {
        EXPECT_THROW(WriteConfigFile(QString::fromStdString(locked + "/b.txt"), {}),
                     ESettingsWriteError);
    }
    ::chmod(locked.c_str(), 0700);
}

}  // namespace
