/*
 * Reads and writes the monitor's settings file beside the executable. LoadFrom clears CutOnRead,
 * notes a file it cannot read, reads each text key capped at kMaxTextRead bytes, and clamps each
 * number first to int and then to its dialog range. Load and Save apply LoadFrom and SaveTo to
 * FilePath(). SaveTo writes every key in one WriteProfileStrings call. GetConfig returns a single
 * process-wide record.
 */
#include "monitor/config.h"

#include <climits>
#include <string>

#include "monitor/module_dir.h"
#include "platform/profile.h"

namespace {

constexpr const char* kSection = "Configure";
constexpr const char* kForwardSection = "Forward";
constexpr const char* kSyslogKey = "Syslog";

int ReadInt(const std::string& file, const char* key, int def) {
    long long v = platform::GetProfileInt(file, kSection, key, def);
    // The stored number is a long long, so it is first pinned to int limits before the Range
    // clamp: a stored 5000000000 gives INT_MAX, then MaxLine 50000.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// A text key read as the monitor reads it (cut to kMaxTextRead bytes); a longer stored text
// is noted in cut.
std::string ReadText(const std::string& file, const char* section, const char* key, const char* def,
                     std::vector<std::string>& cut) {
    std::string value = platform::GetProfileString(file, section, key, def, CConfig::kMaxTextRead);
    // A read that fills the cap may have been cut, so the key is read again without a cap: a
    // stored 300-byte Include comes back as 254 bytes and adds one note to cut.
    if (value.size() >= CConfig::kMaxTextRead) {
        const std::string whole = platform::GetProfileString(file, section, key, def);
        if (whole.size() > value.size())
            cut.push_back(std::string(section) + "/" + key + ": " + std::to_string(whole.size()) +
                          " bytes, only the first " + std::to_string(value.size()) + " are used");
    }
    return value;
}

}  // namespace

std::string CConfig::FilePath() {
    return GetModuleDir() + "Sirelo.ini";
}

void CConfig::Load() {
    LoadFrom(FilePath());
}

int CConfig::Save() const {
    return SaveTo(FilePath());
}

void CConfig::LoadFrom(const std::string& file) {
    // Cleared first so the notes describe only this read.
    CutOnRead.clear();
    if (const int why = platform::ProfileReadError(file); why != 0)
        CutOnRead.push_back(std::string("cannot be read: ") +
                            platform::ProfileErrorText(why) +
                            " (the defaults are used, and settings are not saved to it)");
    Include = ReadText(file, kSection, "Include", kDefaultInclude, CutOnRead);
    Exclude = ReadText(file, kSection, "Exclude", kDefaultExclude, CutOnRead);
    MaxLine = kMaxLineRange.Clamp(ReadInt(file, "MaxLine", kDefaultMaxLine));
    MaxDay = kMaxDayRange.Clamp(ReadInt(file, "MaxDay", kDefaultMaxDay));
    MaxSize = kMaxSizeRange.Clamp(ReadInt(file, "MaxSize", kDefaultMaxSize));
    MaxRoll = kMaxRollRange.Clamp(ReadInt(file, "MaxRoll", kDefaultMaxRoll));
    Syslog = ReadText(file, kForwardSection, kSyslogKey, "", CutOnRead);
}

int CConfig::SaveTo(const std::string& file) const {
    std::vector<platform::ProfileKey> keys = {
        {kSection, "Include", Include},
        {kSection, "Exclude", Exclude},
        {kSection, "MaxLine", std::to_string(MaxLine)},
        {kSection, "MaxDay", std::to_string(MaxDay)},
        {kSection, "MaxSize", std::to_string(MaxSize)},
        {kSection, "MaxRoll", std::to_string(MaxRoll)},
    };
    // The "\n" default tells a missing key from an empty one, so an empty Syslog is still written
    // over a key the file already has.
    if (!Syslog.empty() ||
        platform::GetProfileString(file, kForwardSection, kSyslogKey, "\n") != "\n")
        keys.push_back({kForwardSection, kSyslogKey, Syslog});
    return platform::WriteProfileStrings(file, keys);
}

CConfig& GetConfig() {
    // A function-local static is built once, on first use; its numbers stay zero until Load.
    static CConfig config;
    return config;
}
