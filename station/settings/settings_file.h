#pragma once
// The per-weighbridge settings file: AppPath + bulkName + ".txt", section "参数", eight keys.
// GUI-free; main thread only (it reads and writes the session it is given).

#include <QString>
#include <stdexcept>

#include "station/core/session.h"

// Raised when a key of the settings file cannot be written.
class ESettingsWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A name from the service made safe for a file name in the program folder: "/", NUL and other
// control characters become "_", so does a leading "."; cut to kMaxNameBytes UTF-8 bytes on
// a character boundary. The result never names a path outside the folder.
constexpr qsizetype kMaxNameBytes = 200;
QString SafeFileName(const QString& name);

// AppPath + SafeFileName(DiBangInfo.bulkName) + ".txt" of session.
QString SettingsFilePath(const TStationSession& session);

// Reads the eight keys of the file at path, each with its default, in file-key order.
// A missing file, section or key reads as the default; nothing is created.
TConfig ReadConfigFile(const QString& path);

// Fills session.Config from the settings file of the bound weighbridge.
void LoadFromCfg(TStationSession& session);

// An integer key's text as the station reads it: "0x…" (longer than two characters, either
// case) and "$…" are hexadecimal, anything else decimal; a text that is not a valid 32-bit
// integer (an empty one included) gives def.
std::int32_t ParseCfgInt(const QString& text, std::int32_t def);

// The eight values as the settings window writes them (already trimmed where the file wants).
struct TConfigTexts {
    QString cam1Ip, cam2IP, cam1port, cam2port, camLoginUserName, camLoginPwd, yiBiaoCom,
        weight_same_count;
};

// Writes the eight keys in order, in one replace of the file, of mode 0600 (it holds the
// camera password). Raises ESettingsWriteError, naming the file and the reason, when the file
// cannot be written; it is then left as it was.
void WriteConfigFile(const QString& path, const TConfigTexts& values);
