#pragma once
// The monitor's settings record and its file "Sirelo.ini" beside the executable, section
// "Configure". The record belongs to the user-interface thread; other threads read the file
// into a CConfig of their own (LoadFrom) and never touch the process-wide record.

#include <string>
#include <vector>

class CConfig {
public:
    // Defaults of a key missing from the file (or of a missing file or section).
    static constexpr const char* kDefaultInclude = "*";
    static constexpr const char* kDefaultExclude = "";
    static constexpr int kDefaultMaxLine = 1000;
    static constexpr int kDefaultMaxDay = 7;
    static constexpr int kDefaultMaxSize = 8;  // megabytes
    static constexpr int kDefaultMaxRoll = 9;
    // A stored text longer than this many bytes reads back cut to it.
    static constexpr std::size_t kMaxTextRead = 254;

    // The values the settings dialogs accept; a value read from the file outside its range
    // is used as the nearest end of the range.
    struct Range {
        int min;
        int max;
        int Clamp(int v) const { return v < min ? min : v > max ? max : v; }
    };
    static constexpr Range kMaxLineRange{100, 50000};
    static constexpr Range kMaxDayRange{1, 30};
    static constexpr Range kMaxSizeRange{5, 20};  // megabytes
    static constexpr Range kMaxRollRange{2, 10};

    std::string Include;
    std::string Exclude;
    int MaxLine = 0;
    int MaxDay = 0;
    int MaxSize = 0;  // megabytes
    int MaxRoll = 0;
    // Section "Forward", key "Syslog": the collector as "host:port"; empty: no forwarding.
    std::string Syslog;
    // What the last Load found wrong with the file: that it cannot be read, and each key
    // too long, as "Include: 300 bytes, 254 read" (the monitor reports them at start, after
    // "Sirelo.ini ").
    std::vector<std::string> CutOnRead;

    // Reads all six keys from FilePath(), each with its default when missing, and Syslog
    // (empty when missing). A hand-edited number outside its dialog range comes back as the
    // nearest value of that range.
    void Load();
    // Writes all six keys to FilePath() in the order Include, Exclude, MaxLine, MaxDay,
    // MaxSize, MaxRoll; then Syslog when it is not empty or the file has the key already
    // (a file without forwarding gets no "Forward" section), replacing the file once. Returns
    // 0, or why the file was not written (an errno value; the file is then left as it was).
    int Save() const;

    // The same on an explicit file.
    void LoadFrom(const std::string& file);
    int SaveTo(const std::string& file) const;

    // GetModuleDir() + "Sirelo.ini".
    static std::string FilePath();
};

// The process-wide record: two empty strings and zeroed integers until the first Load.
CConfig& GetConfig();
