/*
 * Builds RFC 5424 syslog lines with octet-counting framing from captured text, parses the
 * collector's address, and turns a process id into its program name through /proc. Frame cleans
 * the two header names with HeaderField and repairs the message body with Utf8SequenceAt, copying
 * runs of valid bytes in one append each and putting U+FFFD in place of each bad byte.
 * CProgramNames::Of caches ProgramName per pid and refreshes an entry once it is older than a
 * second. It drops the whole map when a new pid arrives while 1024 entries are held.
 */
#include "monitor/syslog_message.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace syslog5424 {

namespace {

// Printable US-ASCII (33 to 126) as a header field wants it, cut to max; "-" when empty.
std::string HeaderField(std::string_view value, std::size_t max) {
    // The value is cut to max before mapping, so the result never exceeds max bytes. Each byte
    // outside 33..126 becomes '_', including space and every byte of a multibyte character, so "my
    // host" gives "my_host".
    std::string out;
    for (char c : value.substr(0, max)) {
        const auto u = static_cast<unsigned char>(c);
        out += (u >= 33 && u <= 126) ? c : '_';
    }
    return out.empty() ? "-" : out;
}

// The length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
std::size_t Utf8SequenceAt(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return 1;
    std::size_t n = 0;
    // Only the second byte gets a narrowed range; the third and fourth bytes always stay within
    // 0x80..0xBF.
    unsigned lo = 0x80, hi = 0xBF;  // the range of the second byte
    // C0 and C1 are refused because they could only start overlong forms. F5..FF and stray
    // continuation bytes 80..BF reach the final else and give 0.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, so a trailing "E4 B8" becomes two
    // U+FFFD in Frame, one per byte.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        // For example, E0 9F 80 fails here because 9F is below the narrowed low bound A0.
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return 0;
    }
    return n;
}

}  // namespace

// The bracketed form takes everything up to the first ']' as host and needs ':' right after it.
// The plain form needs exactly one colon, so an unbracketed IPv6 address is refused.
bool ParseAddress(std::string_view text, std::string& host, std::uint16_t& port) {
    std::string_view h, p;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return false;
        h = text.substr(1, close - 1);
        p = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos || text.find(':') != colon) return false;
        h = text.substr(0, colon);
        p = text.substr(colon + 1);
    }
    // At most five digits keeps value far from overflow before the range test, so "65536" passes
    // here but fails below. Signs and spaces fail the digit test.
    if (h.empty() || p.empty() || p.size() > 5) return false;
    unsigned long value = 0;
    for (char c : p) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    // host and port are written only on success and stay untouched on every false return.
    host.assign(h);
    port = static_cast<std::uint16_t>(value);
    return true;
}

std::string Frame(std::chrono::system_clock::time_point time, std::string_view hostName,
                  std::string_view appName, std::uint32_t pid, std::string_view text) {
    using namespace std::chrono;
    // Seconds and the fraction both come from this one microsecond count, so they always agree.
    const auto us = duration_cast<microseconds>(time.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(us / 1000000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(us % 1000000));

    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    // PRI 13 is facility user (1) times 8 plus severity notice (5), followed by version 1.
    std::string msg = "<13>1 ";
    msg += stamp;
    msg += ' ';
    msg += HeaderField(hostName, 255);
    msg += ' ';
    msg += HeaderField(appName, 48);
    msg += ' ';
    msg += std::to_string(pid);
    msg += " - - \xEF\xBB\xBF";  // no MSGID, no structured data; the BOM marks UTF-8
    msg.reserve(msg.size() + text.size() + 16);
    // Valid bytes are not copied one by one; a run is appended only when a bad byte or the end of
    // the text is reached.
    std::size_t run = 0;  // start of the valid bytes not yet copied
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = Utf8SequenceAt(text, i);
        if (n > 0) {
            i += n;
            continue;
        }
        msg.append(text.substr(run, i - run));
        msg += "\xEF\xBF\xBD";  // U+FFFD
        // Exactly one bad byte is skipped, and decoding resumes at the next byte.
        run = ++i;
    }
    msg.append(text.substr(run));
    // The length counts the bytes of msg only, not the prefix or its space, so a 20-byte message
    // becomes "20 " followed by the message.
    return std::to_string(msg.size()) + ' ' + msg;
}

std::string ProgramName(std::uint32_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid);
    char buf[PATH_MAX];
    const ssize_t n = ::readlink((dir + "/exe").c_str(), buf, sizeof buf - 1);
    if (n > 0) {
        std::string path(buf, static_cast<std::size_t>(n));
        // The kernel appends " (deleted)" to the exe link after the binary is removed, and this
        // suffix is stripped to keep the plain name.
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() &&
            path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        // When there is no '/', npos + 1 wraps to 0 and the whole path is kept.
        return path.substr(path.rfind('/') + 1);
    }
    // comm is read when readlink fails, for example without permission on another user's process.
    std::ifstream comm(dir + "/comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? "-" : name;
}

}  // namespace syslog5424

const std::string& CProgramNames::Of(std::uint32_t pid) {
    const auto now = std::chrono::steady_clock::now();
    auto it = m_names.find(pid);
    if (it == m_names.end() || now - it->second.at > std::chrono::seconds(1)) {
        // The map is cleared only when a new pid is inserted; refreshing an existing entry never
        // clears it.
        if (it == m_names.end() && m_names.size() >= 1024) m_names.clear();
        Entry& e = m_names[pid];
        e.name = syslog5424::ProgramName(pid);
        e.at = now;
        // The returned reference stays valid until a later call clears the map.
        return e.name;
    }
    return it->second.name;
}
