#include "station/settings/credentials.h"

#include <sys/stat.h>
#include <QRandomGenerator>
#include <string>

#include "platform/profile.h"

namespace {

constexpr unsigned kStoreMode = 0600;

// The hexadecimal value of 1 or 2 characters, or -1 when one is not a hexadecimal digit.
int HexValue(const QString& digits) {
    int v = 0;
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        int d = -1;
        if (u >= u'0' && u <= u'9') d = u - u'0';
        if (u >= u'a' && u <= u'f') d = u - u'a' + 10;
        if (u >= u'A' && u <= u'F') d = u - u'A' + 10;
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

QString Hex2(int v) {
    return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
}

void Write(const std::string& file, const char* section, const std::string& key,
           const QString& value) {
    if (!platform::WriteProfileString(file, section, key, value.toStdString(), kStoreMode)) {
        throw ECredentialWriteError("cannot write the credential store " + file);
    }
    // A store created by an older version may be wider; it holds passwords.
    ::chmod(file.c_str(), kStoreMode);
}

}  // namespace

QString EncryptPwdWithStart(const QString& plain, const QString& key, std::uint8_t start) {
    int s = start;
    QString out = Hex2(s);
    qsizetype k = 0;
    for (const QChar ch : plain) {
        int v = (static_cast<int>(ch.unicode()) + s) % 255;
        k = k < key.size() ? k + 1 : 1;
        v ^= key.at(k - 1).unicode();
        out += Hex2(v);
        s = v;
    }
    return out;
}

QString EncryptPwd(const QString& plain, const QString& key) {
    const auto start = static_cast<std::uint8_t>(QRandomGenerator::global()->bounded(256));
    return EncryptPwdWithStart(plain, key, start);
}

QString DecryptPwd(const QString& scrambled, const QString& key) {
    if (key.isEmpty()) throw EPwdError("empty scrambling key");
    // The loop below reads at least one pair after the start value.
    if (scrambled.size() < 3) throw EPwdError("scrambled password too short");
    int s = HexValue(scrambled.left(2));
    if (s < 0) throw EPwdError("not a scrambled password");
    QString out;
    qsizetype k = 0;
    qsizetype p = 3;  // positions count from 1
    do {
        const int v = HexValue(scrambled.mid(p - 1, 2));
        if (v < 0) throw EPwdError("not a scrambled password");
        k = k < key.size() ? k + 1 : 1;
        const int t = v ^ key.at(k - 1).unicode();
        const int c = t > s ? t - s : t + 255 - s;
        out += QChar(static_cast<char16_t>(c));
        s = v;
        p += 2;
    } while (p < scrambled.size());
    return out;
}

namespace {

// The scrambling keeps characters up to U+00FF. A password with any character above that
// (Chinese, the euro sign) is stored as its UTF-8 bytes, one character each, behind a U+0001
// that no typed password holds; every other password is stored as it always was.
constexpr char16_t kUtf8Mark = u'\u0001';

QString PasswordToStore(const QString& password) {
    for (const QChar c : password)
        if (c.unicode() > 0xFF) return QChar(kUtf8Mark) + QString::fromLatin1(password.toUtf8());
    return password;
}

QString PasswordFromStore(const QString& stored) {
    if (stored.isEmpty() || stored.front() != QChar(kUtf8Mark)) return stored;
    return QString::fromUtf8(stored.mid(1).toLatin1());
}

std::optional<QString> Unscramble(const QString& value) {
    if (value.isEmpty()) return std::nullopt;
    try {
        return PasswordFromStore(DecryptPwd(value, PwdKey));
    } catch (const EPwdError&) {
        return std::nullopt;
    }
}

}  // namespace

QString CredentialFilePath(const QString& appPath) {
    return appPath + QStringLiteral("v.ini");
}

TStoredAccounts LoadAccounts(const QString& file) {
    TStoredAccounts r;
    const std::string path = file.toStdString();
    for (const std::string& name : platform::GetProfileKeys(path, "Account")) {
        r.names << QString::fromStdString(name);
    }
    r.lastId = QString::fromStdString(platform::GetProfileString(path, "login", "id", ""));
    r.lastPwd =
        Unscramble(QString::fromStdString(platform::GetProfileString(path, "login", "pwd", "")));
    return r;
}

std::optional<QString> StoredPassword(const QString& file, const QString& account) {
    return Unscramble(QString::fromStdString(
        platform::GetProfileString(file.toStdString(), "Account", account.toStdString(), "")));
}

void SaveAccount(const QString& file, const QString& account, const QString& password) {
    const std::string path = file.toStdString();
    // No password: the account alone is remembered (and a password stored before is gone).
    const QString stored = PasswordToStore(password);
    const auto scrambled = [&] {
        return stored.isEmpty() ? QString() : EncryptPwd(stored, PwdKey);
    };
    Write(path, "Account", account.toStdString(), scrambled());
    Write(path, "login", "id", account);
    Write(path, "login", "pwd", scrambled());
}
