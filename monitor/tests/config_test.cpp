// The settings record and its file beside the executable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/config.h"
#include "monitor/module_dir.h"
#include "platform/profile.h"
#include "testkit/testkit.h"

namespace {

// Each test gets its own temporary folder, and SetUp makes it the module directory, so CConfig
// reads and writes Sirelo.ini there.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override { SetModuleDirOverride(m_dir.Path() + "/"); }
    void TearDown() override { SetModuleDirOverride(""); }
    std::string File() const { return m_dir.File("Sirelo.ini"); }

    testkit::TempDir m_dir;
};

struct LoadCase {
    const char* name;
    const char* file;  // null: no file at all
    // Compared field by field with what Load produced.
    CConfig expected;
};

// Arguments go in key order: Make("*", "", 1000, 7, 8, 9) is the set of values used when no key is
// present.
CConfig Make(std::string inc, std::string exc, int line, int day, int size, int roll) {
    CConfig c;
    c.Include = std::move(inc);
    c.Exclude = std::move(exc);
    c.MaxLine = line;
    c.MaxDay = day;
    c.MaxSize = size;
    c.MaxRoll = roll;
    return c;
}

TEST_F(ConfigTest, LoadsEachKeyOrItsDefault) {
    // Out-of-range values are moved to the nearest end. For example, MaxLine=99 becomes 100,
    // MaxDay=0 becomes 1, MaxSize=-5 becomes 5 and MaxRoll=11 becomes 10. In "past int",
    // 99999999999 becomes 50000 and the missing MaxRoll stays 9.
    const std::vector<LoadCase> cases = {
        {"no file", nullptr, Make("*", "", 1000, 7, 8, 9)},
        {"other section only", "[Other]\nInclude=x\n", Make("*", "", 1000, 7, 8, 9)},
        {"all keys",
         "[Configure]\nInclude=ERROR;WARN\nExclude=ping\nMaxLine=200\nMaxDay=3\n"
         "MaxSize=12\nMaxRoll=4\n",
         Make("ERROR;WARN", "ping", 200, 3, 12, 4)},
        {"names without regard to case", "[configure]\nmaxday=30\nINCLUDE= a b \n",
         Make("a b", "", 1000, 30, 8, 9)},
        {"empty include stays empty", "[Configure]\nInclude=\n", Make("", "", 1000, 7, 8, 9)},
        {"not a number", "[Configure]\nMaxLine=lots\n", Make("*", "", 1000, 7, 8, 9)},
        // Hand-edited values outside the dialog ranges are used as the nearest end.
        {"below every range", "[Configure]\nMaxLine=99\nMaxDay=0\nMaxSize=-5\nMaxRoll=0\n",
         Make("*", "", 100, 1, 5, 2)},
        {"above every range",
         "[Configure]\nMaxLine=50001\nMaxDay=100000000\nMaxSize=5000\nMaxRoll=11\n",
         Make("*", "", 50000, 30, 20, 10)},
        {"past int", "[Configure]\nMaxLine=99999999999\nMaxDay=2147483647\nMaxSize=0\n",
         Make("*", "", 50000, 30, 5, 9)},
        {"range ends kept", "[Configure]\nMaxLine=100\nMaxDay=30\nMaxSize=20\nMaxRoll=2\n",
         Make("*", "", 100, 30, 20, 2)},
    };
    // All cases share one folder, so each case writes its own file, or removes the previous one
    // for the "no file" case.
    for (const auto& c : cases) {
        if (c.file)
            testkit::WriteFile(File(), c.file);
        else
            std::remove(File().c_str());
        // A new record per case, so no value carries over from the previous case.
        CConfig cfg;
        cfg.Load();
        EXPECT_EQ(cfg.Include, c.expected.Include) << c.name;
        EXPECT_EQ(cfg.Exclude, c.expected.Exclude) << c.name;
        EXPECT_EQ(cfg.MaxLine, c.expected.MaxLine) << c.name;
        EXPECT_EQ(cfg.MaxDay, c.expected.MaxDay) << c.name;
        EXPECT_EQ(cfg.MaxSize, c.expected.MaxSize) << c.name;
        EXPECT_EQ(cfg.MaxRoll, c.expected.MaxRoll) << c.name;
    }
}

// The lengths straddle the limit: 253 and 254 come back whole, while 255 and 600 come back as 254
// bytes.
TEST_F(ConfigTest, LongTextsReadBackCutTo254Bytes) {
    const std::vector<std::size_t> lengths = {253, 254, 255, 600};
    for (std::size_t n : lengths) {
        CConfig cfg;
        // Loaded first, so the four numbers saved with the texts are the loaded ones.
        cfg.Load();
        cfg.Include = std::string(n, 'i');
        cfg.Exclude = std::string(n, 'e');
        cfg.Save();
        CConfig back;
        back.Load();
        EXPECT_EQ(back.Include, std::string(std::min<std::size_t>(n, 254), 'i')) << n;
        EXPECT_EQ(back.Exclude, std::string(std::min<std::size_t>(n, 254), 'e')) << n;
    }
}

TEST_F(ConfigTest, FirstSaveOnAFreshInstallWritesAllSixKeysInOrder) {
    ASSERT_FALSE(testkit::FileExists(File()));
    // The shared record from GetConfig behaves like a local one here: loading only reads, and the
    // first save writes all six keys, defaults included.
    CConfig& cfg = GetConfig();
    cfg.Load();
    EXPECT_FALSE(testkit::FileExists(File())) << "loading must not create the file";
    cfg.Save();
    EXPECT_EQ(platform::GetProfileKeys(File(), "Configure"),
              (std::vector<std::string>{"Include", "Exclude", "MaxLine", "MaxDay", "MaxSize",
                                        "MaxRoll"}));
    EXPECT_EQ(testkit::ReadFile(File()),
              "[Configure]\nInclude=*\nExclude=\nMaxLine=1000\nMaxDay=7\nMaxSize=8\nMaxRoll=9\n");
}

// The file has a comment and a foreign section; Save must rewrite only Configure/MaxDay. Include
// stays absent, so it reloads as "*".
TEST_F(ConfigTest, SaveKeepsOtherSectionsAndComments) {
    testkit::WriteFile(File(), "; kept comment\n[Other]\nkey=value\n[Configure]\nMaxDay=3\n");
    CConfig cfg;
    cfg.Load();
    cfg.MaxDay = 12;
    cfg.Save();
    const std::string text = testkit::ReadFile(File());
    EXPECT_NE(text.find("; kept comment"), std::string::npos) << text;
    EXPECT_EQ(platform::GetProfileString(File(), "Other", "key", ""), "value");
    CConfig back;
    back.Load();
    EXPECT_EQ(back.MaxDay, 12);
    EXPECT_EQ(back.Include, "*");
}

TEST_F(ConfigTest, FileLivesInTheModuleDirectory) {
    EXPECT_EQ(CConfig::FilePath(), m_dir.File("Sirelo.ini"));
}

}  // namespace
