// The password scrambling of the credential store and the store itself ("v.ini").
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QSet>
#include <QString>

#include "platform/profile.h"
#include "station/settings/credentials.h"
#include "testkit/testkit.h"

namespace {

// Builds a string from raw UTF-16 code units, so a case can name a code such as 250 or 255
// directly instead of relying on the source file's encoding.
QString Chars(std::initializer_list<char16_t> codes) {
    QString s;
    for (char16_t c : codes) s += QChar(c);
    return s;
}

// Vectors worked out by hand from the scrambling rule (modulus 255, key "wuzo" cyclic).
struct TVector {
    const char* name;
    QString plain;
    // The first byte, passed in here so the output is fixed; it is also the output's first hex
    // pair, as "10…" for 0x10 and "AB" for 0xAB show.
    std::uint8_t start;
    // Expected text in upper-case hex digits, two per byte.
    const char* scrambled;
};

TEST(EncryptPwd, MatchesHandWorkedVectors) {
    // Each byte is added to the previous output byte, not to the start value: "aaaaa" from 0 gives
    // 97^119=0x16, then (97+0x16)%255=119, ^117=0x02, then 97+2=99, ^122=0x19, and so on to
    // "001602191501".
    const TVector cases[] = {
        // 'a'=97: (97+16)%255=113, ^'w'(119)=6; 'b'=98: (98+6)%255=104, ^'u'(117)=29.
        {"two characters", QStringLiteral("ab"), 0x10, "10061D"},
        // 250+10=260 wraps at 255 to 5, ^119=114; a modulus of 256 would give 115.
        {"wraps at 255", Chars({250}), 10, "0A72"},
        // Five characters use the key positions 1,2,3,4,1.
        {"key is cyclic", QStringLiteral("aaaaa"), 0, "001602191501"},
        {"empty password", QString(), 0xAB, "AB"},
    };
    for (const TVector& c : cases) {
        EXPECT_EQ(EncryptPwdWithStart(c.plain, PwdKey, c.start), QString::fromLatin1(c.scrambled))
            << c.name;
        // The empty password is only encrypted: its output "AB" holds the start value alone, which
        // DecryptPwd refuses, as the malformed-text cases show.
        if (!c.plain.isEmpty()) {
            // Lower-casing the expected text also checks that decryption takes lower-case hex
            // digits.
            EXPECT_EQ(DecryptPwd(QString::fromLatin1(c.scrambled).toLower(), PwdKey), c.plain)
                << c.name;
        }
    }
}

// 256 start values times 255 codes makes 65280 round trips; ASSERT stops at the first failure, so
// one fault does not flood the log.
TEST(EncryptPwd, EveryCodeFrom1To255ComesBackForEveryStartValue) {
    for (int start = 0; start <= 255; ++start) {
        for (char16_t code = 1; code <= 255; ++code) {
            // The code appears twice with 'x' between, so its second copy is added to the
            // scrambled byte of 'x' rather than to the start value, covering a second previous
            // value in each run.
            const QString plain = Chars({code, u'x', code});
            const QString scrambled =
                EncryptPwdWithStart(plain, PwdKey, static_cast<std::uint8_t>(start));
            // Two hex digits for the start value plus two per character: three characters give 8.
            ASSERT_EQ(scrambled.size(), 2 + 2 * plain.size());
            const QString back = DecryptPwd(scrambled, PwdKey);
            // Code 255 after a value of 255 is the one documented exception: it comes back as 0.
            QString expected = plain;
            const int before0 = start;
            // Hex digits 4 and 5 hold the scrambled 'x' (0-1 are the start value, 2-3 the first
            // character), which is what the third character is added to.
            const int before2 = scrambled.mid(4, 2).toInt(nullptr, 16);
            // After a previous value of 255, code 255 gives (255+255)%255=0 and code 0 gives
            // (0+255)%255=0 as well, so the two cannot be told apart and the decoder yields 0.
            if (code == 255 && before0 == 255) expected[0] = QChar(0);
            if (code == 255 && before2 == 255) expected[2] = QChar(0);
            ASSERT_EQ(back, expected) << "start " << start << " code " << int(code);
        }
    }
}

// A character above U+00FF does not fit one byte; this pins that it comes back as another
// character no wider than 255 while the length is kept.
TEST(EncryptPwd, CodeAbove255IsStoredButComesBackAsAnotherCharacter) {
    const QString plain = QStringLiteral("密码");
    const QString back = DecryptPwd(EncryptPwdWithStart(plain, PwdKey, 7), PwdKey);
    ASSERT_EQ(back.size(), plain.size());
    for (int i = 0; i < back.size(); ++i) {
        EXPECT_NE(back.at(i), plain.at(i));
        EXPECT_LE(back.at(i).unicode(), 255);
    }
}

// EncryptPwd draws the start value itself, so only the shape and the round trip are fixed:
// "secret" gives 2+2*6=14 upper-case hex digits.
TEST(EncryptPwd, StartValueIsDrawnAtEveryCall) {
    QSet<QString> starts;
    for (int i = 0; i < 64; ++i) {
        const QString s = EncryptPwd(QStringLiteral("secret"), PwdKey);
        EXPECT_EQ(s.size(), 14);
        EXPECT_EQ(s, s.toUpper());
        EXPECT_EQ(DecryptPwd(s, PwdKey), QStringLiteral("secret"));
        starts.insert(s.left(2));
    }
    // More than 8 distinct start pairs in 64 draws; the bound is loose so chance repeats do not
    // fail it.
    EXPECT_GT(starts.size(), 8);
}

TEST(DecryptPwd, MalformedTexts) {
    struct TCase {
        const char* text;
        bool fails;
        const char* why;
    };
    const TCase cases[] = {
        {"", true, "empty"},
        {"A", true, "one character"},
        {"AB", true, "start value only: the loop reads past the end"},
        {"ZZ1234", true, "start value not hexadecimal"},
        {"10G6", true, "pair not hexadecimal"},
        {"10 6", true, "blank inside a pair"},
        {"100", false, "three characters: the last pair is one digit"},
        {"10061DZ", false, "odd length of five or more: the last character is not read"},
        {"10061d", false, "lower-case digits"},
    };
    for (const TCase& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        if (c.fails) {
            EXPECT_THROW(DecryptPwd(text, PwdKey), EPwdError) << c.why;
        } else {
            EXPECT_NO_THROW(DecryptPwd(text, PwdKey)) << c.why;
        }
    }
    // The trailing 'Z' is ignored, so the text decodes as "10061D", the first hand vector, to
    // "ab".
    EXPECT_EQ(DecryptPwd(QStringLiteral("10061DZ"), PwdKey), QStringLiteral("ab"));
}

TEST(CredentialStore, SaveCreatesAPrivateFileWithTwoIndependentScramblings) {
    testkit::TempDir dir;
    const QString file = QString::fromStdString(dir.File("v.ini"));
    // The account name is Chinese, so a non-ASCII name must work both as an ini key and as the
    // login id.
    SaveAccount(file, QStringLiteral("张三"), QStringLiteral("pw1"));

    struct stat st {};
    ASSERT_EQ(::stat(file.toUtf8().constData(), &st), 0);
    // Masking with 0777 compares only the permission bits: owner read and write, nothing for group
    // or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string path = file.toStdString();
    const QString account = QString::fromStdString(
        platform::GetProfileString(path, "Account", QStringLiteral("张三").toStdString(), ""));
    const QString pwd =
        QString::fromStdString(platform::GetProfileString(path, "login", "pwd", ""));
    // The entry under [Account] and the one under [login] pwd are each decrypted on their own, and
    // both give the password.
    EXPECT_EQ(DecryptPwd(account, PwdKey), QStringLiteral("pw1"));
    EXPECT_EQ(DecryptPwd(pwd, PwdKey), QStringLiteral("pw1"));
    // The login id keeps the account name as given, not scrambled.
    EXPECT_EQ(platform::GetProfileString(path, "login", "id", ""),
              QStringLiteral("张三").toStdString());
}

// Every password comes back as it was typed; one within U+00FF is stored exactly as before
// (files of earlier versions stay readable), a wider one as its UTF-8 bytes behind a mark.
TEST(CredentialStore, PasswordsComeBackWhole) {
    // The cases cover ASCII with a blank, "é" within U+00FF, CJK, "€" above U+00FF, and a
    // character outside the BMP that takes two UTF-16 units.
    const QString passwords[] = {QStringLiteral("pw 2"), QStringLiteral("café"),
                                 QStringLiteral("密码ab"), QStringLiteral("€uro"),
                                 QStringLiteral("𝄞")};
    for (const QString& password : passwords) {
        SCOPED_TRACE(password.toStdString());
        testkit::TempDir dir;
        const QString file = QString::fromStdString(dir.File("v.ini"));
        SaveAccount(file, QStringLiteral("张三"), password);
        // Both ways of reading back, by account name and as the last login, must give the password
        // exactly as typed.
        EXPECT_EQ(StoredPassword(file, QStringLiteral("张三")), std::optional<QString>(password));
        EXPECT_EQ(LoadAccounts(file).lastPwd, std::optional<QString>(password));
        const QString scrambled = QString::fromStdString(
            platform::GetProfileString(file.toStdString(), "login", "pwd", ""));
        bool narrow = true;
        // Narrow means every UTF-16 unit is at most 0xFF; a surrogate pair is never narrow.
        for (const QChar c : password) narrow = narrow && c.unicode() <= 0xFF;
        if (narrow) {
            EXPECT_EQ(DecryptPwd(scrambled, PwdKey), password);  // as earlier versions read it
        }
    }
}

TEST(CredentialStore, AWiderExistingFileIsNarrowedOnWrite) {
    testkit::TempDir dir;
    const std::string path = dir.File("v.ini");
    // A file holding only a section header, readable by group and others, stands for a store left
    // by an earlier writer.
    testkit::WriteFile(path, "[Account]\n");
    ::chmod(path.c_str(), 0644);
    SaveAccount(QString::fromStdString(path), QStringLiteral("a"), QStringLiteral("b"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(CredentialStore, LoadAccountsKeepsFileOrderAndStopsAtAGarbledPassword) {
    testkit::TempDir dir;
    const QString file = QString::fromStdString(dir.File("v.ini"));
    SaveAccount(file, QStringLiteral("first"), QStringLiteral("p1"));
    SaveAccount(file, QStringLiteral("second"), QStringLiteral("p2"));
    // Saving "first" again adds no second entry: names keep the order of first saving, while
    // lastId and lastPwd follow the latest save.
    SaveAccount(file, QStringLiteral("first"), QStringLiteral("p3"));

    TStoredAccounts stored = LoadAccounts(file);
    EXPECT_EQ(stored.names, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_EQ(stored.lastId, QStringLiteral("first"));
    ASSERT_TRUE(stored.lastPwd.has_value());
    EXPECT_EQ(*stored.lastPwd, QStringLiteral("p3"));
    EXPECT_EQ(StoredPassword(file, QStringLiteral("second")), QStringLiteral("p2"));
    EXPECT_FALSE(StoredPassword(file, QStringLiteral("nobody")).has_value());

    // "AB" holds a start value and nothing else, which DecryptPwd refuses; LoadAccounts then drops
    // only lastPwd and keeps the names and lastId.
    ASSERT_TRUE(platform::WriteProfileString(file.toStdString(), "login", "pwd", "AB"));
    stored = LoadAccounts(file);
    EXPECT_EQ(stored.names.size(), 2);
    EXPECT_EQ(stored.lastId, QStringLiteral("first"));
    EXPECT_FALSE(stored.lastPwd.has_value());
}

TEST(CredentialStore, MissingFileReadsEmptyAndAnUnwritableOneFailsTheSave) {
    testkit::TempDir dir;
    // A store that does not exist reads as empty rather than failing.
    const TStoredAccounts stored = LoadAccounts(QString::fromStdString(dir.File("v.ini")));
    EXPECT_TRUE(stored.names.isEmpty());
    EXPECT_TRUE(stored.lastId.isEmpty());
    EXPECT_FALSE(stored.lastPwd.has_value());

    // A file under folders that do not exist cannot be created, so the save throws
    // ECredentialWriteError.
    const QString inMissingDir = QString::fromStdString(dir.File("no/such/dir/v.ini"));
    EXPECT_THROW(SaveAccount(inMissingDir, QStringLiteral("a"), QStringLiteral("b")),
                 ECredentialWriteError);
}

}  // namespace
