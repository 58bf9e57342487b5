#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/utf.h"

namespace platform {

namespace {

constexpr std::string_view kSpaces = " \t\r\n";

std::string_view Trim(std::string_view s) {
    auto b = s.find_first_not_of(kSpaces);
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(kSpaces);
    return s.substr(b, e - b + 1);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}

// One file as lines without their terminators; eol is "\r\n" when the file used it.
struct IniText {
    std::vector<std::string> lines;
    std::string eol = "\n";
    bool exists = false;
    int readError = 0;  // the file is there but could not be read (errno; EISDIR for a non-file)
};

IniText Parse(std::string all) {
    IniText t;
    t.exists = true;
    if (all.size() >= 3 && all.compare(0, 3, "\xEF\xBB\xBF") == 0) all.erase(0, 3);
    std::size_t pos = 0;
    bool first = true;
    while (pos < all.size()) {
        auto nl = all.find('\n', pos);
        std::string line = all.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            if (first) t.eol = "\r\n";
        }
        first = false;
        t.lines.push_back(std::move(line));
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    return t;
}

// A missing file reads as empty. One that is there but cannot be read (no permission, a
// folder, a pipe, a read error) reads as empty too, with readError set, so that no write
// replaces what it holds.
IniText Load(const std::string& file) {
    IniText t;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR) t.readError = errno;
        return t;
    }
    struct stat st {};
    std::string all;
    if (::fstat(fd, &st) != 0) {
        t.readError = errno;
    } else if (!S_ISREG(st.st_mode)) {
        t.readError = EISDIR;
    } else {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) t.readError = errno;
            if (n <= 0) break;
            all.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (t.readError != 0) return t;
    return Parse(std::move(all));
}

bool IsComment(std::string_view trimmed) {
    return !trimmed.empty() && (trimmed[0] == ';' || trimmed[0] == '#');
}

// The section name of a header line, or nullopt-like false.
bool SectionOf(std::string_view line, std::string_view& name) {
    auto t = Trim(line);
    if (t.size() < 2 || t[0] != '[') return false;
    auto close = t.find(']');
    if (close == std::string_view::npos) return false;
    name = Trim(t.substr(1, close - 1));
    return true;
}

// Splits a key line; false for blank, comment and other lines.
bool KeyOf(std::string_view line, std::string_view& key, std::string_view& value) {
    auto t = Trim(line);
    if (t.empty() || IsComment(t)) return false;
    auto eq = t.find('=');
    if (eq == std::string_view::npos) return false;
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return true;
}

// Calls fn(lineIndex, key, value) for each key line of the section; fn returns false to stop.
template <typename Fn>
void ForEachKey(const IniText& t, std::string_view section, Fn fn) {
    bool in = false;
    for (std::size_t i = 0; i < t.lines.size(); ++i) {
        std::string_view name;
        if (SectionOf(t.lines[i], name)) {
            in = EqualNoCase(name, Trim(section));
            continue;
        }
        std::string_view k, v;
        if (in && KeyOf(t.lines[i], k, v) && !fn(i, k, v)) return;
    }
}

bool Lookup(const IniText& text, std::string_view section, std::string_view key, std::string& out) {
    bool found = false;
    ForEachKey(text, section, [&](std::size_t, std::string_view k, std::string_view v) {
        if (!EqualNoCase(k, Trim(key))) return true;
        out.assign(v);
        found = true;
        return false;
    });
    return found;
}

bool WriteAll(const std::string& file, const std::string& text, unsigned mode) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return false;
        mode = st.st_mode & 07777;
    }
    std::string tmpl = file + ".XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, mode) == 0;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmpl.c_str(), file.c_str()) == 0;
    if (!ok) ::unlink(tmpl.c_str());
    return ok;
}

std::string OneLine(std::string_view v) {
    std::string s(Trim(v));
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

}  // namespace

std::string GetProfileString(const std::string& file, std::string_view section,
                             std::string_view key, std::string_view def, std::size_t maxLength) {
    std::string value;
    if (!Lookup(Load(file), section, key, value)) value.assign(def);
    if (maxLength != 0) value.resize(Utf8CutLength(value, maxLength));
    return value;
}

std::string GetProfileStringFromText(std::string_view text, std::string_view section,
                                     std::string_view key, std::string_view def) {
    std::string value;
    if (!Lookup(Parse(std::string(text)), section, key, value)) value.assign(def);
    return value;
}

long long GetProfileInt(const std::string& file, std::string_view section, std::string_view key,
                        long long def) {
    std::string value;
    if (!Lookup(Load(file), section, key, value)) return def;
    const char* p = value.c_str();
    bool neg = false;
    if (*p == '-' || *p == '+') neg = (*p++ == '-');
    if (*p < '0' || *p > '9') return def;
    long long n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (n > (__LONG_LONG_MAX__ - 9) / 10) break;  // saturate instead of overflowing
        n = n * 10 + (*p - '0');
    }
    return neg ? -n : n;
}

std::vector<std::string> GetProfileKeys(const std::string& file, std::string_view section) {
    std::vector<std::string> keys;
    ForEachKey(Load(file), section, [&](std::size_t, std::string_view k, std::string_view) {
        keys.emplace_back(k);
        return true;
    });
    return keys;
}

std::vector<std::string> GetProfileSections(const std::string& file) {
    std::vector<std::string> out;
    for (const auto& line : Load(file).lines) {
        std::string_view name;
        if (SectionOf(line, name)) out.emplace_back(name);
    }
    return out;
}

bool WriteProfileString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value, unsigned mode) {
    if (file.empty() || Trim(section).empty() || Trim(key).empty()) return false;
    IniText t = Load(file);
    if (t.readError != 0) return false;  // what the file holds must not be lost
    const std::string newLine = std::string(Trim(key)) + "=" + OneLine(value);

    // Locate the section and the key.
    bool in = false, haveSection = false, replaced = false;
    std::size_t insertAt = 0;
    for (std::size_t i = 0; i < t.lines.size(); ++i) {
        std::string_view name;
        if (SectionOf(t.lines[i], name)) {
            if (in) break;  // end of our section
            in = EqualNoCase(name, Trim(section));
            if (in && !haveSection) {
                haveSection = true;
                insertAt = i + 1;
            } else {
                in = false;
            }
            continue;
        }
        if (!in) continue;
        std::string_view k, v;
        if (KeyOf(t.lines[i], k, v) && EqualNoCase(k, Trim(key))) {
            t.lines[i] = newLine;
            replaced = true;
            break;
        }
        if (!Trim(t.lines[i]).empty()) insertAt = i + 1;  // after the last non-blank line
    }
    if (!replaced) {
        if (haveSection) {
            t.lines.insert(t.lines.begin() + static_cast<std::ptrdiff_t>(insertAt), newLine);
        } else {
            while (!t.lines.empty() && Trim(t.lines.back()).empty()) t.lines.pop_back();
            t.lines.push_back("[" + std::string(Trim(section)) + "]");
            t.lines.push_back(newLine);
        }
    }
    std::string text;
    for (const auto& l : t.lines) text += l + t.eol;
    return WriteAll(file, text, mode);
}

int ProfileReadError(const std::string& file) {
    return Load(file).readError;
}

}  // namespace platform
