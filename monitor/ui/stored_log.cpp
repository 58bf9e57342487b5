#include "monitor/ui/stored_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "monitor/log_files.h"

namespace storedlog {

namespace {

constexpr std::size_t kBlock = 1 << 20;
constexpr std::size_t kMaxPidDigits = 10;

// The length of the record head at text[at] ("[" optional "-" digits "]" TAB), or 0.
std::size_t HeadAt(std::string_view text, std::size_t at, std::uint32_t& pid) {
    std::size_t i = at + 1;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative) ++i;
    const std::size_t digits = i;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (i - digits >= kMaxPidDigits) return 0;
        value = value * 10 + (text[i] - '0');
    }
    if (i == digits || i + 1 >= text.size() || text[i] != ']' || text[i + 1] != '\t') return 0;
    pid = static_cast<std::uint32_t>(negative ? -value : value);
    return i + 2 - at;
}

// One line of the file with its line feed restored (when it had one): splits it at the
// record heads.
void Rows(std::string_view line, const RowSink& row) {
    std::uint32_t pid = 0;
    std::size_t start = 0;  // of the current row's text
    std::uint32_t rowPid = 0;
    bool open = false;  // a row begins at start
    for (std::size_t at = 0; at < line.size();) {
        const void* found = std::memchr(line.data() + at, '[', line.size() - at);
        if (!found) break;
        at = static_cast<std::size_t>(static_cast<const char*>(found) - line.data());
        const std::size_t head = HeadAt(line, at, pid);
        if (head == 0) {
            ++at;
            continue;
        }
        if (open || at > 0) row(rowPid, line.substr(start, at - start));
        open = true;
        rowPid = pid;
        start = at + head;
        at = start;
    }
    if (open || !line.empty()) row(open ? rowPid : 0, line.substr(start));
}

class LineSplitter {
public:
    explicit LineSplitter(const RowSink& row) : m_row(row) {}

    // Hands on every complete line of bytes; returns the bytes used.
    std::size_t Lines(std::string_view bytes) {
        std::size_t start = 0;
        while (const void* lf = std::memchr(bytes.data() + start, '\n', bytes.size() - start)) {
            const auto end = static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data());
            std::size_t length = end - start;
            if (length > 0 && bytes[end - 1] == '\r') --length;  // the CR the store added
            m_line.assign(bytes.data() + start, length);
            m_line += '\n';
            Rows(m_line, m_row);
            start = end + 1;
        }
        return start;
    }
    // The last line, which has no line feed.
    void Rest(std::string_view bytes) {
        if (!bytes.empty()) Rows(bytes, m_row);
    }

private:
    const RowSink& m_row;
    std::string m_line;
};

}  // namespace

void Parse(std::string_view bytes, const RowSink& row) {
    LineSplitter lines(row);
    lines.Rest(bytes.substr(lines.Lines(bytes)));
}

bool Read(const std::string& path, const RowSink& row, std::string* error) {
    auto fail = [&](int err) {
        if (error) *error = path + ": " + std::strerror(err);
        return false;
    };
    // Without waiting at the open: a named pipe would hold the windows up until someone
    // wrote into it. Only a file on disk is read (a pipe or a device has no end to count).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fail(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (S_ISDIR(st.st_mode)) return fail(EISDIR);
        if (error)
            *error = path + ": not a file on disk (a pipe or a device): save it to a file first";
        return false;
    }
    if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
        ::close(fd);
        if (error)
            *error = path + ": too large to open here (" +
                     std::to_string(static_cast<std::uint64_t>(st.st_size) >> 20) +
                     " MB; at most " + std::to_string(kMaxFileBytes >> 20) + " MB)";
        return false;
    }
    LineSplitter lines(row);
    std::vector<char> buf(kBlock);
    std::size_t have = 0;
    for (;;) {
        if (have == buf.size()) {  // a line longer than what the buffer holds
            if (buf.size() < kMaxRowBytes) {
                buf.resize(buf.size() * 2);
            } else {
                lines.Rest(std::string_view(buf.data(), have));  // a row of its own
                have = 0;
            }
        }
        const ssize_t n = ::read(fd, buf.data() + have, buf.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return fail(err);
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
        const std::size_t used = lines.Lines(std::string_view(buf.data(), have));
        std::memmove(buf.data(), buf.data() + used, have - used);
        have -= used;
    }
    ::close(fd);
    lines.Rest(std::string_view(buf.data(), have));
    return true;
}

std::string DateOfFileName(const std::string& fileName) {
    const std::int64_t key = logfiles::DateKeyOfFileName(fileName);
    if (key <= 0) return std::string();
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(key / 10000),
                  static_cast<long long>(key / 100 % 100), static_cast<long long>(key % 100));
    return text;
}

}  // namespace storedlog
