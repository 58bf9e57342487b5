/*
 * Reads and writes the eight values of a weighbridge's settings file through the platform profile
 * functions, all under one section. Keys() gives the reader and the writer the same key names.
 * Reading goes key by key: each text is cut to kMaxText, and each integer goes through ParseCfgInt
 * with its own default. Writing hands all eight keys to one WriteProfileStrings call and then sets
 * the file mode. SafeFileName and SettingsFilePath build the file's name from the session's
 * bulkName.
 */
#include "station/settings/settings_file.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/profile.h"

namespace {

// The section name as UTF-8 bytes, the form the platform profile functions take. Every key is read
// from and written to it.
const std::string kSection = QStringLiteral("参数").toStdString();
constexpr std::size_t kMaxText = 2047;
constexpr unsigned kSettingsMode = 0600;

// Key names in the order the file holds them. Each member is named after the TConfig field it
// fills.
struct TKeyNames {
    QString cam1Ip = QStringLiteral("摄像机1IP");
    QString cam2IP = QStringLiteral("摄像机2IP");
    QString cam1port = QStringLiteral("摄像机1端口");
    QString cam2port = QStringLiteral("摄像机2端口");
    QString user = QStringLiteral("摄像机账号");
    QString pwd = QStringLiteral("摄像机密码");
    QString com = QStringLiteral("仪表串口");
    QString count = QStringLiteral("重量稳定个数");
};
// Built on the first call and kept, so every call returns the same object and the names need no
// static initialisation order.
const TKeyNames& Keys() {
    static const TKeyNames keys;
    return keys;
}

// A text value cut to 2047 characters (UTF-16 code units, as the station counts them).
QString ReadText(const std::string& file, const QString& key, const QString& def) {
    // The default also goes through GetProfileString, so a missing key yields def, which is then
    // cut like any stored text.
    const QString value = QString::fromStdString(
        platform::GetProfileString(file, kSection, key.toStdString(), def.toStdString()));
    return value.left(kMaxText);
}

std::int32_t ReadInt(const std::string& file, const QString& key, std::int32_t def) {
    // The empty default makes a missing key parse as empty text, which ParseCfgInt turns into def.
    const std::string text = platform::GetProfileString(file, kSection, key.toStdString(), "");
    return ParseCfgInt(QString::fromStdString(text).left(kMaxText), def);
}

}  // namespace

std::int32_t ParseCfgInt(const QString& text, std::int32_t def) {
    QString digits = text;
    int base = 10;
    // Example: "0x1F" leaves digits "1F" in base 16, giving 31. "0x" alone is only two characters,
    // so it stays decimal and fails the digit check below, giving def. "$" alone leaves no digits.
    if (text.size() > 2 && (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))) {
        digits = text.mid(2);
        base = 16;
    } else if (text.startsWith(QLatin1Char('$'))) {
        digits = text.mid(1);
        base = 16;
    }
    if (digits.isEmpty()) return def;
    // Only plain digits (and a sign for decimal): toLongLong would also take spaces and "0x".
    qsizetype i = 0;
    // Only a decimal text may carry a sign. "-7" gives -7, while "$-7" and "0x-7" fail at the '-'.
    if (base == 10 && (digits.at(0) == QLatin1Char('-') || digits.at(0) == QLatin1Char('+'))) i = 1;
    // A lone "+" or "-" has no digits after it and gives def.
    if (i == digits.size()) return def;
    for (; i < digits.size(); ++i) {
        const QChar c = digits.at(i);
        const char16_t u = c.unicode();
        const bool digit = u >= u'0' && u <= u'9';
        const bool hexLetter = (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        const bool ok = digit || (base == 16 && hexLetter);
        if (!ok) return def;
    }
    bool ok = false;
    if (base == 16) {
        // Hexadecimal texts denote the 32-bit pattern: "$FFFFFFFF" is -1.
        const qulonglong v = digits.toULongLong(&ok, 16);
        // More than eight significant hex digits exceed 32 bits: "0x100000000" gives def.
        if (!ok || v > 0xFFFFFFFFull) return def;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    }
    const qlonglong v = digits.toLongLong(&ok, 10);
    // "2147483648" parses as a 64-bit value but is above INT32_MAX, so it gives def.
    if (!ok || v < INT32_MIN || v > INT32_MAX) return def;
    return static_cast<std::int32_t>(v);
}

QString SafeFileName(const QString& name) {
    QString safe;
    safe.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        safe += (u == u'/' || u < 0x20 || u == 0x7F) ? QChar(u'_') : c;
    }
    // A leading '.' would hide the file or, as "..", name the parent folder. ".." becomes "_.".
    if (safe.startsWith(QLatin1Char('.'))) safe[0] = QLatin1Char('_');
    // A file name holds at most 255 bytes; the name keeps room for its ".txt".
    while (safe.toUtf8().size() > kMaxNameBytes) safe.chop(1);
    // Chopping one UTF-16 unit at a time can leave the high half of a surrogate pair at the end;
    // it is dropped here. Example: 100 CJK characters take 300 bytes and end as 66 characters, 198
    // bytes.
    if (!safe.isEmpty() && safe.back().isHighSurrogate()) safe.chop(1);
    return safe;
}

QString SettingsFilePath(const TStationSession& session) {
    // AppPath is joined with no separator, so it has to end in "/" for the file to land inside the
    // program folder.
    return session.AppPath + SafeFileName(session.DiBangInfo.bulkName) + QStringLiteral(".txt");
}

// Each key is read by its own profile call. Nothing is written here, even when the file is
// missing.
TConfig ReadConfigFile(const QString& path) {
    const std::string file = path.toStdString();
    const TKeyNames& k = Keys();
    TConfig c;
    c.cam1Ip = ReadText(file, k.cam1Ip, QStringLiteral("192.168.1.64"));
    c.cam2IP = ReadText(file, k.cam2IP, QStringLiteral("192.168.1.65"));
    c.cam1port = ReadInt(file, k.cam1port, 8000);
    c.cam2port = ReadInt(file, k.cam2port, 8000);
    c.camLoginUserName = ReadText(file, k.user, QStringLiteral("admin"));
    c.camLoginPwd = ReadText(file, k.pwd, QStringLiteral("80796"));
    c.yiBiaoCom = ReadText(file, k.com, QStringLiteral("COM1"));
    c.weight_same_count = ReadInt(file, k.count, 100);
    return c;
}

void LoadFromCfg(TStationSession& session) {
    // Replaces the whole Config, so any TConfig field beyond the eight read here gets its default
    // value.
    session.Config = ReadConfigFile(SettingsFilePath(session));
}

void WriteConfigFile(const QString& path, const TConfigTexts& v) {
    const std::string file = path.toStdString();
    const TKeyNames& k = Keys();
    // Pointers pair each key with its value without copying the strings. The array order is the
    // order the keys are handed to the writer.
    const std::array<std::pair<const QString*, const QString*>, 8> rows{{
        {&k.cam1Ip, &v.cam1Ip},
        {&k.cam2IP, &v.cam2IP},
        {&k.cam1port, &v.cam1port},
        {&k.cam2port, &v.cam2port},
        {&k.user, &v.camLoginUserName},
        {&k.pwd, &v.camLoginPwd},
        {&k.com, &v.yiBiaoCom},
        {&k.count, &v.weight_same_count},
    }};
    std::vector<platform::ProfileKey> keys;
    for (const auto& [key, value] : rows)
        keys.push_back({kSection, key->toStdString(), value->toStdString()});
    // One replace: a save that fails leaves the file as it was, never half of the new values.
    if (const int why = platform::WriteProfileStrings(file, keys, kSettingsMode); why != 0) {
        // Throwing here also skips the chmod below, so a failed save leaves the file's mode as it
        // was, too.
        throw ESettingsWriteError(
            QStringLiteral("无法写入配置文件 \"%1\" (%2)")
                .arg(path, QString::fromStdString(platform::ProfileErrorText(why)))
                .toStdString());
    }
    // It holds the camera password; a file from an older version may be wider.
    ::chmod(file.c_str(), kSettingsMode);
}
