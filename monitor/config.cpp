#include "monitor/config.h"

#include <climits>

#include "monitor/module_dir.h"
#include "platform/profile.h"

namespace {

constexpr const char* kSection = "Configure";
constexpr const char* kForwardSection = "Forward";
constexpr const char* kSyslogKey = "Syslog";

int ReadInt(const std::string& file, const char* key, int def) {
    long long v = platform::GetProfileInt(file, kSection, key, def);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

std::string CConfig::FilePath() {
    return GetModuleDir() + "Sirelo.ini";
}

void CConfig::Load() {
    LoadFrom(FilePath());
}

void CConfig::Save() const {
    SaveTo(FilePath());
}

void CConfig::LoadFrom(const std::string& file) {
    Include = platform::GetProfileString(file, kSection, "Include", kDefaultInclude, kMaxTextRead);
    Exclude = platform::GetProfileString(file, kSection, "Exclude", kDefaultExclude, kMaxTextRead);
    MaxLine = kMaxLineRange.Clamp(ReadInt(file, "MaxLine", kDefaultMaxLine));
    MaxDay = kMaxDayRange.Clamp(ReadInt(file, "MaxDay", kDefaultMaxDay));
    MaxSize = kMaxSizeRange.Clamp(ReadInt(file, "MaxSize", kDefaultMaxSize));
    MaxRoll = kMaxRollRange.Clamp(ReadInt(file, "MaxRoll", kDefaultMaxRoll));
    Syslog = platform::GetProfileString(file, kForwardSection, kSyslogKey, "", kMaxTextRead);
}

void CConfig::SaveTo(const std::string& file) const {
    platform::WriteProfileString(file, kSection, "Include", Include);
    platform::WriteProfileString(file, kSection, "Exclude", Exclude);
    platform::WriteProfileString(file, kSection, "MaxLine", std::to_string(MaxLine));
    platform::WriteProfileString(file, kSection, "MaxDay", std::to_string(MaxDay));
    platform::WriteProfileString(file, kSection, "MaxSize", std::to_string(MaxSize));
    platform::WriteProfileString(file, kSection, "MaxRoll", std::to_string(MaxRoll));
    if (!Syslog.empty() ||
        platform::GetProfileString(file, kForwardSection, kSyslogKey, "\n") != "\n")
        platform::WriteProfileString(file, kForwardSection, kSyslogKey, Syslog);
}

CConfig& GetConfig() {
    static CConfig config;
    return config;
}
