#pragma once
// Where the cloud weighing service is: "host[:port]" (port 9000 when absent), taken from the
// first of these sources that gives a usable address:
//   the environment variable VEMORA_SERVICE (when set and usable, no file is read),
//   $XDG_CONFIG_HOME/vemora/vemora.conf (default ~/.config/vemora/vemora.conf),
//   /etc/vemora/vemora.conf,
//   the built-in host (VEMORA_SERVICE_HOST at build time).
// The files are INI files: section [service], key "address". A source that is absent or empty
// is skipped in silence. A source that is present but not trusted is refused with a report
// naming it and why, and the next source is used:
//   a file that another user could change (group or other write bit, or an owner other than
//   root or the user running the station), that cannot be read, that is not a regular file,
//   or that is larger than kMaxAddressFileBytes;
//   an address that is malformed: a host longer than 253 bytes or with characters outside a
//   host name (letters, digits, '-', '.') or a bracketed IPv6 literal, a port that is not 1 to
//   65535.
// A file is checked on the descriptor it is read from, so what is checked is what is read.
//
// Threads: any. The resolution reads the sources each time it is called; the station settles
// its address once (station/core/cloud.h) rather than per exchange.

#include <sys/types.h>
#include <unistd.h>

#include <QString>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct TServiceAddress {
    std::string host;
    int port = 9000;
    std::string source;  // the variable's name, the file's path, or "built-in"
};

inline constexpr std::size_t kMaxAddressFileBytes = 64u * 1024u;
inline constexpr std::size_t kMaxHostBytes = 253;

// The text of one address, or nothing when it is malformed (see above).
std::optional<TServiceAddress> ParseServiceAddress(const std::string& text);

// The sources, replaceable by tests.
struct TAddressSources {
    std::string builtInHost;
    std::string systemFile = "/etc/vemora/vemora.conf";
    std::string userFile;  // empty: $XDG_CONFIG_HOME/vemora/vemora.conf or ~/.config/...
    std::string envName = "VEMORA_SERVICE";
    // Owners whose files are trusted: root and the user running the station.
    std::vector<uid_t> trustedOwners = {0, ::geteuid()};
};
// The station's sources.
TAddressSources StationAddressSources();

// The address in use. report (may be null) receives one text per refused source, naming the
// source and why it was refused.
TServiceAddress ResolveServiceAddress(const TAddressSources& sources,
                                      const std::function<void(const QString&)>& report);
