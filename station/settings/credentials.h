#pragma once
// The credential store "v.ini" in the application directory and its password scrambling.
// GUI-free; main thread only.
//
// Sections: "Account" (one key per account that ever logged in, value = scrambled password)
// and "login" ("id" = last account, "pwd" = its password scrambled separately). The file is
// created with mode 0600 and kept so, as it holds passwords.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <stdexcept>

// The scrambling key every caller passes.
inline const QString PwdKey = QStringLiteral("wuzo");

// Raised by DecryptPwd on a text that is not a valid scrambled text.
class EPwdError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised by SaveAccount when the store cannot be written.
class ECredentialWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Scrambles plain with a random start value drawn from 0 to 255 at every call.
QString EncryptPwd(const QString& plain, const QString& key);
// The same with a given start value (0 to 255); tests pin the randomness with it.
QString EncryptPwdWithStart(const QString& plain, const QString& key, std::uint8_t start);
// Restores a scrambled text. Raises EPwdError on fewer than three characters or a
// non-hexadecimal digit where a value is read.
QString DecryptPwd(const QString& scrambled, const QString& key);

// appPath + "v.ini" (appPath ends in "/").
QString CredentialFilePath(const QString& appPath);

// What the login window shows at creation. Reading stops silently at the first failure;
// what was read before it stays.
struct TStoredAccounts {
    QStringList names;               // keys of "Account" in file order
    QString lastId;                  // "login"/"id", empty when absent
    std::optional<QString> lastPwd;  // DecryptPwd of "login"/"pwd" when present and readable
};
TStoredAccounts LoadAccounts(const QString& file);

// The stored password of account ("Account"/account, the key untrimmed), or nothing when the
// key is missing, empty or not a valid scrambled text.
std::optional<QString> StoredPassword(const QString& file, const QString& account);

// Writes "Account"/account, "login"/"id" and "login"/"pwd" (two independent scramblings),
// one write each. Raises ECredentialWriteError at the first write that fails. A password with
// a character above U+00FF, which the scrambling cannot keep, is scrambled as its UTF-8 bytes
// behind a U+0001 mark; LoadAccounts and StoredPassword give it back whole. An empty password
// remembers the account alone (its stored password, if any, is removed).
void SaveAccount(const QString& file, const QString& account, const QString& password);
