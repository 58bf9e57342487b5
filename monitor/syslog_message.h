#pragma once
// Syslog messages as the monitor forwards them (RFC 5424, octet-counting framing of RFC 6587),
// the collector's address, and the program names of the writers. No threads of their own.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace syslog5424 {

// "host:port", "[v6-address]:port"; false when the text is empty or malformed (no port, port
// 0 or above 65535).
bool ParseAddress(std::string_view text, std::string& host, std::uint16_t& port);

// One framed message: "LEN SP <13>1 TIMESTAMP HOSTNAME APP-NAME PROCID - - BOM MSG".
// HOSTNAME and APP-NAME keep printable ASCII only (others become '_'), cut to 255 and 48
// bytes, "-" when empty. MSG is the text without its trailing line ends, as UTF-8: bytes that
// are not valid UTF-8 become U+FFFD. time is the capture time (UTC, microseconds).
std::string Frame(std::chrono::system_clock::time_point time, std::string_view hostName,
                  std::string_view appName, std::uint32_t pid, std::string_view text);

// The writer's program name as the process chooser finds it: the file name of
// /proc/<pid>/exe, else /proc/<pid>/comm; "-" when the process is gone.
std::string ProgramName(std::uint32_t pid);

}  // namespace syslog5424

// Program names by process id for the capture thread: each id is looked up at its first line
// and again when its entry is older than a second (process ids are reused). Not thread-safe:
// one owner thread (the capture thread).
class CProgramNames {
public:
    const std::string& Of(std::uint32_t pid);

private:
    struct Entry {
        std::string name;
        std::chrono::steady_clock::time_point at;
    };
    std::unordered_map<std::uint32_t, Entry> m_names;  // cleared when it grows past 1024
};
