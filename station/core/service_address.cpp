/*
 * Finds the cloud service address. The environment variable is tried first, then the user's file,
 * then the system file, then the built-in host on port 9000. Every candidate text goes through
 * ParseServiceAddress. Each file is checked through the descriptor it is read from: type, write
 * bits, owner and size. A present but refused source is reported with its reason, and the next
 * source is tried.
 */
#include "station/core/service_address.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/profile.h"

#ifndef VEMORA_SERVICE_HOST
// Used when no build setting names the host. It goes into the result as is, without parsing.
#define VEMORA_SERVICE_HOST "127.0.0.1"
#endif

// "[::1]:8080" gives host ::1 and port 8080. "example.org" keeps the default port 9000. "a:b:c" is
// refused, since an IPv6 host needs brackets.
std::optional<TServiceAddress> ParseServiceAddress(const std::string& text) {
    TServiceAddress a;
    std::string host = text, port;
    if (!host.empty() && host.front() == '[') {  // [IPv6]:port
        const auto close = host.find(']');
        if (close == std::string::npos) return std::nullopt;
        const std::string rest = host.substr(close + 1);
        host = host.substr(1, close - 1);
        // After the bracket only ":port" may follow, with a non-empty port.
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
    if (host.empty() || host.size() > kMaxHostBytes) return std::nullopt;
    // text is not empty here, because host is not empty.
    const bool literal6 = text.front() == '[';
    for (const char c : host) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // Inside brackets only hex digits, ':' and '.' pass. A bare host allows letters, digits,
        // '-' and '.'.
        const bool ok = literal6 ? (alnum && std::isxdigit(static_cast<unsigned char>(c))) ||
                                       c == ':' || c == '.'
                                 : alnum || c == '-' || c == '.';
        if (!ok) return std::nullopt;
    }
    if (!port.empty()) {
        // At most five digits before atoi, so it cannot overflow. "00080" gives 80, and "000080"
        // is refused.
        if (port.size() > 5) return std::nullopt;
        for (const char c : port)
            if (c < '0' || c > '9') return std::nullopt;
        const int p = std::atoi(port.c_str());
        // 0 and values above 65535, such as 99999, are refused.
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
    // XDG_CONFIG_HOME counts only when it is an absolute path. With HOME unset, the path starts at
    // "/.config".
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/vemora/vemora.conf";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/vemora/vemora.conf";
}

// Strips every byte up to and including space, control characters too. The unsigned cast keeps
// UTF-8 bytes.
std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

// The address text of one configuration file: empty when the file is absent or names none;
// nothing, with why in refusal, when the file is not to be trusted.
std::optional<std::string> ReadAddressFile(const std::string& path,
                                           const std::vector<uid_t>& trustedOwners,
                                           QString& refusal) {
    // O_NONBLOCK keeps a FIFO from blocking the open. The regular-file check then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // An absent file, or a path through a non-directory, is skipped in silence as an empty
        // address.
        if (errno == ENOENT || errno == ENOTDIR) return std::string();
        refusal = QStringLiteral("无法读取 (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        refusal = QStringLiteral("不是普通文件");
        return std::nullopt;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        refusal = QStringLiteral("其他用户可写 (权限 %1)")
                      .arg(static_cast<unsigned>(st.st_mode & 07777), 4, 8, QLatin1Char('0'));
        return std::nullopt;
    }
    bool trusted = false;
    for (const uid_t owner : trustedOwners) trusted = trusted || st.st_uid == owner;
    if (!trusted) {
        refusal = QStringLiteral("属主不是 root 或本用户 (uid %1)").arg(st.st_uid);
        return std::nullopt;
    }
    const auto tooLarge = [&refusal] {
        refusal = QStringLiteral("文件超过 %1 KB").arg(kMaxAddressFileBytes / 1024);
    };
    if (static_cast<std::size_t>(st.st_size) > kMaxAddressFileBytes) {
        tooLarge();
        return std::nullopt;
    }
    // One byte more than the limit, so a file that grew past the limit after fstat is caught at
    // the check below.
    std::string text(kMaxAddressFileBytes + 1, '\0');
    std::size_t have = 0;
    while (have < text.size()) {
        const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            refusal =
                QStringLiteral("无法读取 (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return std::nullopt;
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    if (have > kMaxAddressFileBytes) {  // grew since it was looked at
        tooLarge();
        return std::nullopt;
    }
    text.resize(have);
    return Trim(platform::GetProfileStringFromText(text, "service", "address", ""));
}

// At most 80 characters of a refused value, so that a huge one cannot flood the trace.
QString Shown(const std::string& value) {
    const QString v = QString::fromStdString(value);
    // A 200-character value shows its first 80 characters, then the byte count in bytes, not
    // characters.
    return v.size() <= 80 ? v : v.left(80) + QStringLiteral("…(%1 字节)").arg(value.size());
}

}  // namespace

TServiceAddress ResolveServiceAddress(const TAddressSources& sources,
                                      const std::function<void(const QString&)>& report) {
    const auto refuse = [&report](const std::string& source, const QString& why) {
        if (report)
            report(QStringLiteral("服务地址来源被拒绝 (%1): %2")
                       .arg(QString::fromStdString(source), why));
    };
    const auto parsed = [&](const std::string& source,
                            const std::string& value) -> std::optional<TServiceAddress> {
        // An empty value, such as an unset variable or a file without the key, is skipped with no
        // report.
        if (value.empty()) return std::nullopt;
        if (auto a = ParseServiceAddress(value)) {
            a->source = source;
            return a;
        }
        refuse(source, QStringLiteral("服务地址无效: %1").arg(Shown(value)));
        return std::nullopt;
    };
    // Highest precedence first; a file is opened only when everything above it failed.
    const char* env = sources.envName.empty() ? nullptr : std::getenv(sources.envName.c_str());
    // An empty envName means no variable is looked up.
    if (auto a = parsed(sources.envName, env ? Trim(env) : std::string())) return *a;
    // A refused or empty file moves on to the next one. The system file is opened only when the
    // user file gave no address.
    for (const std::string& file : {UserFile(sources), sources.systemFile}) {
        QString refusal;
        const std::optional<std::string> value =
            ReadAddressFile(file, sources.trustedOwners, refusal);
        if (!value) {
            refuse(file, refusal);
            continue;
        }
        if (auto a = parsed(file, *value)) return *a;
    }
    return TServiceAddress{sources.builtInHost, 9000, "built-in"};
}
