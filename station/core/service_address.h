#pragma once
// Where the cloud weighing service is: "host[:port]" (port 9000 when absent), taken from, in
// rising precedence,
//   the built-in host (VEMORA_SERVICE_HOST at build time),
//   /etc/vemora/vemora.conf,
//   $XDG_CONFIG_HOME/vemora/vemora.conf (default ~/.config/vemora/vemora.conf),
//   the environment variable VEMORA_SERVICE.
// The files are INI files: section [service], key "address". A source that is absent or empty
// is skipped; a malformed value is reported and the next source down is used.
//
// Threads: any; the files and the environment are read on every call (tests point the
// station elsewhere between exchanges).

#include <QString>
#include <functional>
#include <optional>
#include <string>

struct TServiceAddress {
    std::string host;
    int port = 9000;
};

// The text of one address, or nothing when it is malformed (an empty host, a port that is not
// 1 to 65535, spaces, "/", "@", or a bare IPv6 address without brackets).
std::optional<TServiceAddress> ParseServiceAddress(const std::string& text);

// The sources, replaceable by tests.
struct TAddressSources {
    std::string builtInHost;
    std::string systemFile = "/etc/vemora/vemora.conf";
    std::string userFile;  // empty: $XDG_CONFIG_HOME/vemora/vemora.conf or ~/.config/...
    std::string envName = "VEMORA_SERVICE";
};
// The station's sources.
TAddressSources StationAddressSources();

// The address in use. report (may be null) receives one text per malformed source, naming
// the source and the value.
TServiceAddress ResolveServiceAddress(const TAddressSources& sources,
                                      const std::function<void(const QString&)>& report);
