/*
 * Checks the settings-file reader and writer against files in temporary directories. Reads match
 * section and key names without case and after trimming, trim and unquote values, fall back to the
 * default on any miss, and cut to a byte limit without splitting a UTF-8 character. Writes must
 * keep every other line, comment, padding and line-ending style, create a missing file with the
 * given mode, and leave the file whole when they fail. The batch writer WriteProfileStrings must
 * end byte for byte as the same keys written one by one, and reports an errno value instead of a
 * bool.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/profile.h"
#include "testkit/channel_reader.h"
#include "testkit/testkit.h"

namespace {

using testkit::ReadFile;
using testkit::TempDir;
using testkit::WriteFile;

// Holds ';' and '#' comment lines, a blank line, a padded key and value, a hex-looking value and a
// quoted one; WriteKeepsEverythingElse compares the whole file against a copy of this text, so
// both change together.
const char* kSample =
    "; station settings\n"
    "[参数]\n"
    "  摄像机1IP = 192.168.1.64  \n"
    "Port=0x10\n"
    "# a comment line\n"
    "\n"
    "[Other]\n"
    "Name=\"quoted value\"\n"
    "Port=7\n";

// max is a byte limit for the value; 0 is passed where no cut is wanted.
struct ReadCase {
    const char* section;
    const char* key;
    const char* def;
    std::size_t max;
    std::string expected;
};

TEST(Profile, ReadsWithWindowsRules) {
    TempDir dir;
    const std::string file = dir.File("s.txt");
    WriteFile(file, kSample);
    const ReadCase cases[] = {
        {"参数", "摄像机1IP", "", 0, "192.168.1.64"},  // UTF-8 names, trimmed value
        {"参数", "port", "", 0, "0x10"},               // key case ignored
        {"other", "PORT", "", 0, "7"},                 // section case ignored
        {" Other ", "Name", "", 0, "quoted value"},    // quotes stripped, names trimmed
        {"参数", "missing", "def", 0, "def"},          // missing key
        {"nosection", "Port", "d", 0, "d"},            // missing section
        {"参数", "摄像机1IP", "", 7, "192.168"},       // cut to the maximum
        {"Other", "Name", "", 0, "quoted value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(platform::GetProfileString(file, c.section, c.key, c.def, c.max), c.expected);
    }
    // A file that does not exist reads as empty, so every lookup gives the default.
    EXPECT_EQ(platform::GetProfileString(dir.File("absent.ini"), "a", "b", "dflt"), "dflt");
}

TEST(Profile, CutNeverSplitsACharacter) {
    TempDir dir;
    WriteFile(dir.File("c.ini"), "[s]\nk=称重站\n");
    // Each of the three characters is 3 bytes: a limit of 4 keeps only "称", since the second would
    // end at byte 6, and a limit of 6 keeps exactly two.
    EXPECT_EQ(platform::GetProfileString(dir.File("c.ini"), "s", "k", "", 4), "称");
    EXPECT_EQ(platform::GetProfileString(dir.File("c.ini"), "s", "k", "", 6), "称重");
}

TEST(Profile, ReadsIntegers) {
    TempDir dir;
    const std::string file = dir.File("i.ini");
    // Leading decimal digits are read: "12abc" gives 12 and "0x10" gives 0, from the digit before
    // the x, while "abc", an empty value and a missing key all give the default 99.
    WriteFile(file, "[s]\na=42\nb=-7\nc=12abc\nd=abc\ne=\nf=0x10\n");
    struct Case {
        const char* key;
        long long expected;
    } cases[] = {{"a", 42}, {"b", -7}, {"c", 12}, {"d", 99}, {"e", 99}, {"f", 0}, {"zz", 99}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(platform::GetProfileInt(file, "s", c.key, 99), c.expected);
    }
}

TEST(Profile, ListsKeysInFileOrder) {
    TempDir dir;
    const std::string file = dir.File("k.ini");
    // Keys keep their file order and spelling, the comment line is skipped, and "account" finds
    // "[Account]" without regard to case.
    WriteFile(file, "[Account]\nzeta=1\n; note\nalpha=2\nMid=3\n[login]\nx=1\n");
    EXPECT_EQ(platform::GetProfileKeys(file, "account"),
              (std::vector<std::string>{"zeta", "alpha", "Mid"}));
    EXPECT_TRUE(platform::GetProfileKeys(file, "none").empty());
    EXPECT_EQ(platform::GetProfileSections(file), (std::vector<std::string>{"Account", "login"}));
}

TEST(Profile, WriteKeepsEverythingElse) {
    TempDir dir;
    const std::string file = dir.File("w.txt");
    WriteFile(file, kSample);
    // The replaced line takes the key's new spelling ("PORT=0x20"); a new key goes after the
    // section's last non-blank line, before the blank line; the new section's value " v " is
    // stored trimmed.
    ASSERT_TRUE(platform::WriteProfileString(file, "参数", "PORT", "0x20"));    // replace
    ASSERT_TRUE(platform::WriteProfileString(file, "参数", "波特率", "4800"));  // new key
    ASSERT_TRUE(platform::WriteProfileString(file, "New", "k", " v "));         // new section
    EXPECT_EQ(ReadFile(file),
              "; station settings\n"
              "[参数]\n"
              "  摄像机1IP = 192.168.1.64  \n"
              "PORT=0x20\n"
              "# a comment line\n"
              "波特率=4800\n"
              "\n"
              "[Other]\n"
              "Name=\"quoted value\"\n"
              "Port=7\n"
              "[New]\n"
              "k=v\n");
}

TEST(Profile, WriteCreatesFileKeepsCrLfAndMode) {
    TempDir dir;
    const std::string file = dir.File("n.ini");
    // The mode applies when the file is created; the second write passes none and the file stays
    // 0600.
    ASSERT_TRUE(platform::WriteProfileString(file, "login", "user", "a", 0600));
    ASSERT_TRUE(platform::WriteProfileString(file, "login", "pwd", "b"));
    EXPECT_EQ(ReadFile(file), "[login]\nuser=a\npwd=b\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string crlf = dir.File("crlf.ini");
    // A file with CRLF line ends gets CRLF on the line that is added.
    WriteFile(crlf, "[a]\r\nx=1\r\n");
    ASSERT_TRUE(platform::WriteProfileString(crlf, "a", "y", "2"));
    EXPECT_EQ(ReadFile(crlf), "[a]\r\nx=1\r\ny=2\r\n");
}

// Many keys at once leave the file as writing them one by one does, whatever it held.
TEST(Profile, ManyKeysAtOnceEndAsOneByOne) {
    // "new" and "New" name one section, so the later "again" wins; " other " is trimmed to match
    // "[Other]"; the value with a line break only has to end as a single write leaves it.
    const std::vector<platform::ProfileKey> keys = {
        {"参数", "PORT", "0x20"},    // there already, named in another case
        {"New", "k", " v "},         // a new section
        {"参数", "波特率", "4800"},  // a new key of a section that is there
        {" other ", "Port", "8"},    // a key of the second block of a section
        {"new", "k", "again"},       // the same key twice: the last one counts
        {"Third", "x", "line\nbreak"},
    };
    // The starting texts are the sample, an empty file, CRLF with a trailing blank line, a section
    // given twice with keys differing in case, and two blocks of one section.
    const char* starts[] = {
        kSample,
        "",
        "[s]\r\nk=1\r\n\r\n",
        "[参数]\nPort=1\nport=2\n\n\n[Other]\n[参数]\n波特率=1\n",
        "[Other]\nName=x\n[Other]\nPort=1\n",
    };
    TempDir dir;
    const std::string one = dir.File("one.ini");
    const std::string all = dir.File("all.ini");
    for (const char* start : starts) {
        SCOPED_TRACE(start);
        WriteFile(one, start);
        WriteFile(all, start);
        for (const auto& k : keys)
            ASSERT_TRUE(platform::WriteProfileString(one, k.section, k.key, k.value));
        ASSERT_EQ(platform::WriteProfileStrings(all, keys), 0);
        EXPECT_EQ(ReadFile(all), ReadFile(one));
    }
    const std::string fresh = dir.File("fresh.ini");
    // A fresh file gets its sections in batch order and is created with the mode given.
    ASSERT_EQ(platform::WriteProfileStrings(fresh, {{"a", "x", "1"}, {"b", "y", "2"}}, 0600), 0);
    EXPECT_EQ(ReadFile(fresh), "[a]\nx=1\n[b]\ny=2\n");
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The key written went to the first block; the second block's one is listed after it.
    EXPECT_EQ(platform::GetProfileSection(all, "OTHER"),
              (std::vector<std::pair<std::string, std::string>>{
                  {"Name", "x"}, {"Port", "8"}, {"Port", "1"}}));
}

// A batch that cannot be written says why and writes nothing at all.
TEST(Profile, ManyKeysThatCannotBeWrittenSayWhyAndLeaveTheFileWhole) {
    TempDir dir;
    const std::string ro = dir.File("ro");
    ::mkdir(ro.c_str(), 0755);
    WriteFile(ro + "/s.ini", "[s]\nk=old\n");
    ::chmod(ro.c_str(), 0555);
    const std::string good = dir.File("good.ini");
    WriteFile(good, "[s]\nk=old\n");
    struct Case {
        const char* name;
        std::string file;
        std::vector<platform::ProfileKey> keys;
        int why;
    };
    // Expected codes: EACCES for a directory without write permission, ENOENT for a missing
    // parent, EISDIR for a directory, EINVAL for an empty file name, a key name of only spaces or
    // an empty section; the last two mix in a valid key to show that nothing of the batch is
    // written.
    const Case cases[] = {
        {"unwritable directory", ro + "/s.ini", {{"s", "k", "new"}}, EACCES},
        {"missing directory", dir.File("nodir/s.ini"), {{"s", "k", "new"}}, ENOENT},
        {"a directory", dir.Path(), {{"s", "k", "new"}}, EISDIR},
        {"empty name", "", {{"s", "k", "new"}}, EINVAL},
        {"one key without a name", good, {{"s", "k", "new"}, {"s", " ", "v"}}, EINVAL},
        {"one key without a section", good, {{"s", "k", "new"}, {"", "j", "v"}}, EINVAL},
    };
    const bool root = ::geteuid() == 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Root is not stopped by permissions, so only the EACCES case is skipped for it.
        if (root && c.why == EACCES) continue;  // root writes anywhere
        EXPECT_EQ(platform::WriteProfileStrings(c.file, c.keys), c.why);
    }
    // Both the read-only file and the file whose batch held a bad key keep their old text.
    EXPECT_EQ(ReadFile(ro + "/s.ini"), "[s]\nk=old\n");
    EXPECT_EQ(ReadFile(good), "[s]\nk=old\n");
    ::chmod(ro.c_str(), 0755);
}

TEST(Profile, FailedWriteLeavesFileWhole) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string file;
    };
    const std::string ro = dir.File("ro");
    ::mkdir(ro.c_str(), 0755);
    WriteFile(ro + "/s.ini", "[s]\nk=old\n");
    ::chmod(ro.c_str(), 0555);
    const Case cases[] = {
        {"unwritable directory", ro + "/s.ini"},
        {"missing directory", dir.File("nodir/s.ini")},
        {"empty name", ""},
        {"a directory", dir.Path()},
    };
    const bool root = ::geteuid() == 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (root && c.file == ro + "/s.ini") continue;  // root writes anywhere
        EXPECT_FALSE(platform::WriteProfileString(c.file, "s", "k", "new"));
    }
    EXPECT_EQ(ReadFile(ro + "/s.ini"), "[s]\nk=old\n");
    ::chmod(ro.c_str(), 0755);
}

// A settings file that is there but cannot be read reads as defaults, says why, and is never
// written: a write would replace everything it holds with one key. A named pipe must not
// hold up the reader either.
TEST(Profile, AFileThatCannotBeReadIsNeverWritten) {
    TempDir dir;
    const std::string unreadable = dir.File("unreadable.ini");
    // Mode 0200 leaves a file that is there but cannot be read; the FIFO and folder are not
    // regular files.
    WriteFile(unreadable, "[s]\nk=old\nother=kept\n");
    ::chmod(unreadable.c_str(), 0200);
    const std::string pipe = dir.File("pipe.ini");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string folder = dir.File("folder.ini");
    ::mkdir(folder.c_str(), 0700);
    struct Case {
        const char* name;
        std::string file;
        int why;
    };
    // The named pipe is reported with the same EISDIR as the folder, and checking it must return
    // at once rather than block waiting for a writer.
    const Case cases[] = {
        {"no read permission", unreadable, EACCES},
        {"a named pipe", pipe, EISDIR},
        {"a folder", folder, EISDIR},
    };
    const bool root = ::geteuid() == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (root && c.why == EACCES) continue;  // root reads anything
        EXPECT_EQ(platform::ProfileReadError(c.file), c.why);
        EXPECT_EQ(platform::GetProfileString(c.file, "s", "k", "default"), "default");
        // A write is refused, because it would replace the whole unread file with one key.
        EXPECT_FALSE(platform::WriteProfileString(c.file, "s", "k", "new"));
    }
    ::chmod(unreadable.c_str(), 0600);
    EXPECT_EQ(ReadFile(unreadable), "[s]\nk=old\nother=kept\n");
    // Once readable again the file reports 0, and a missing file also reports 0: absence is not a
    // read error.
    EXPECT_EQ(platform::ProfileReadError(unreadable), 0);
    EXPECT_EQ(platform::ProfileReadError(dir.File("missing.ini")), 0);
}

}  // namespace
