#include "station/core/service_address.h"

#include <cstdlib>

#include "platform/profile.h"

#ifndef VEMORA_SERVICE_HOST
#define VEMORA_SERVICE_HOST "127.0.0.1"
#endif

std::optional<TServiceAddress> ParseServiceAddress(const std::string& text) {
    TServiceAddress a;
    std::string host = text, port;
    if (!host.empty() && host.front() == '[') {  // [IPv6]:port
        const auto close = host.find(']');
        if (close == std::string::npos) return std::nullopt;
        const std::string rest = host.substr(close + 1);
        host = host.substr(1, close - 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
            if (port.empty()) return std::nullopt;
        }
    } else {
        const auto colon = host.find(':');
        if (colon != std::string::npos) {
            if (host.find(':', colon + 1) != std::string::npos) return std::nullopt;
            port = host.substr(colon + 1);
            host.resize(colon);
            if (port.empty()) return std::nullopt;
        }
    }
    if (host.empty()) return std::nullopt;
    for (const char c : host)
        if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '@' || c == '?' || c == '#')
            return std::nullopt;
    if (!port.empty()) {
        if (port.size() > 5) return std::nullopt;
        for (const char c : port)
            if (c < '0' || c > '9') return std::nullopt;
        const int p = std::atoi(port.c_str());
        if (p < 1 || p > 65535) return std::nullopt;
        a.port = p;
    }
    a.host = host;
    return a;
}

TAddressSources StationAddressSources() {
    TAddressSources s;
    s.builtInHost = VEMORA_SERVICE_HOST;
    return s;
}

namespace {

std::string UserFile(const TAddressSources& s) {
    if (!s.userFile.empty()) return s.userFile;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/vemora/vemora.conf";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/vemora/vemora.conf";
}

std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

}  // namespace

TServiceAddress ResolveServiceAddress(const TAddressSources& sources,
                                      const std::function<void(const QString&)>& report) {
    struct Source {
        std::string name;
        std::string value;
    };
    const std::string user = UserFile(sources);
    const char* env = sources.envName.empty() ? nullptr : std::getenv(sources.envName.c_str());
    // Highest precedence first.
    const Source order[] = {
        {sources.envName, env ? Trim(env) : std::string()},
        {user, Trim(platform::GetProfileString(user, "service", "address", ""))},
        {sources.systemFile,
         Trim(platform::GetProfileString(sources.systemFile, "service", "address", ""))},
    };
    for (const Source& s : order) {
        if (s.value.empty()) continue;
        if (const auto a = ParseServiceAddress(s.value)) return *a;
        if (report)
            report(QStringLiteral("服务地址无效 (%1): %2")
                       .arg(QString::fromStdString(s.name), QString::fromStdString(s.value)));
    }
    return TServiceAddress{sources.builtInHost, 9000};
}
