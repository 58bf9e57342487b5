/*
 * Reads and rewrites INI files held as a list of lines. Load reads a file into an IniText and
 * Parse splits text into lines. Lookups walk those lines through SectionOf and KeyOf, and compare
 * names with EqualNoCase. A write loads the file, lets ApplySection change lines in place, joins
 * the lines with the file's own line end, and hands the text to WriteAll. WriteAll replaces the
 * file through a temporary file and a rename. A file that exists but cannot be read carries
 * readError, and every write stops on it.
 */
#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <unordered_map>

#include "platform/utf.h"

namespace platform {

namespace {

constexpr std::string_view kSpaces = " \t\r\n";

// An empty or all-blank input returns an empty view before e - b + 1 could be computed from npos.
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
        // Only ASCII letters fold, by adding 32 ('A', 65, becomes 'a', 97); the bytes of other
        // UTF-8 characters must match exactly.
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
    // Only Parse sets this, so a missing file and an unreadable one both leave it false.
    bool exists = false;
    int readError = 0;  // the file is there but could not be read (errno; EISDIR for a non-file)
};

IniText Parse(std::string all) {
    IniText t;
    t.exists = true;
    // A leading UTF-8 byte order mark is dropped so that it does not become part of the first
    // line.
    if (all.size() >= 3 && all.compare(0, 3, "\xEF\xBB\xBF") == 0) all.erase(0, 3);
    std::size_t pos = 0;
    bool first = true;
    // A final "\n" adds no empty line: "a\nb\n" gives {"a", "b"} and "a\n\n" gives {"a", ""}.
    // Writing adds eol after every line, so the final line end comes back.
    while (pos < all.size()) {
        auto nl = all.find('\n', pos);
        std::string line = all.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            // Only the first line chooses the line end; later lines lose a trailing "\r" but do
            // not change eol.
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
    // O_NONBLOCK keeps open from waiting on a FIFO that has no writer; the S_ISREG check below
    // then refuses it.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // A missing file, or a path part that is not a folder, reads as missing; any other open
        // failure is kept as readError.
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
            // A read interrupted by a signal is retried; end of file (0) or any other error ends
            // the loop.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) t.readError = errno;
            if (n <= 0) break;
            all.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    // After an error the partial text is discarded, so the result has no lines.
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
    // Text after the first "]" is ignored, and "[]" gives an empty name.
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
    // A line that is not a comment and has no "=" is ignored by lookups but kept as it is when the
    // file is rewritten.
    if (eq == std::string_view::npos) return false;
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    // One pair of matching quotes is removed: 'x' reads as x, while a value that opens with " and
    // closes with ' keeps both.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return true;
}

// Calls fn(lineIndex, key, value) for each key line of the section; fn returns false to stop.
template <typename Fn>
void ForEachKey(const IniText& t, std::string_view section, Fn fn) {
    // Every block headed by a matching name is walked, so the keys of a section split over several
    // blocks are all seen, in file order.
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
        // Returning false stops at the first matching key, so a later duplicate in the section is
        // never read.
        if (!EqualNoCase(k, Trim(key))) return true;
        out.assign(v);
        found = true;
        return false;
    });
    return found;
}

// Replaces file with text; 0, or the errno value of the step that failed.
int WriteAll(const std::string& file, const std::string& text, unsigned mode) {
    struct stat st {};
    // An existing target must be a regular file and keeps its permission bits; mode applies only
    // to a new file.
    if (::stat(file.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return EISDIR;
        mode = st.st_mode & 07777;
    }
    std::string tmpl = file + ".XXXXXX";
    // The temporary file sits beside the target, so the rename stays on one file system and swaps
    // the new text in at once; mkstemp fills in the six X's.
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return errno;
    // mkstemp creates the file for its owner only, so the wanted mode is set explicitly.
    int why = ::fchmod(fd, mode) == 0 ? 0 : errno;
    std::size_t done = 0;
    // EINTR retries the write, and a write of zero bytes counts as EIO so the loop cannot spin
    // without progress.
    while (why == 0 && done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            why = errno;
        else if (n == 0)
            why = EIO;
        else
            done += static_cast<std::size_t>(n);
    }
    // The data is flushed to disk before the rename, so the new text is stored before it takes the
    // target's name.
    if (why == 0 && ::fsync(fd) != 0) why = errno;
    if (::close(fd) != 0 && why == 0) why = errno;
    if (why == 0 && ::rename(tmpl.c_str(), file.c_str()) != 0) why = errno;
    // On any failure the temporary file is removed and the target is left as it was.
    if (why != 0) ::unlink(tmpl.c_str());
    return why;
}

std::string OneLine(std::string_view v) {
    // Line ends inside a value become spaces, so a value cannot add lines: "a\nb=1" is written as
    // "a b=1".
    std::string s(Trim(v));
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// Writes keys of one section into t: a key there already is replaced where it stands (its
// first line in the first block of the section), a new one goes after the section's last
// non-blank line, a new section at the end of the file.
void ApplySection(IniText& t, std::string_view section,
                  const std::vector<const ProfileKey*>& keys) {
    bool in = false, haveSection = false;
    std::size_t insertAt = 0;
    // emplace keeps the first line found for a key, so the line that lookups read is the one
    // replaced and any later duplicate stays.
    std::unordered_map<std::string, std::size_t> lineOf;  // lower-case key -> its line
    for (std::size_t i = 0; i < t.lines.size(); ++i) {
        std::string_view name;
        if (SectionOf(t.lines[i], name)) {
            // The scan stops at the first header after the matching block, so a later block of the
            // same section is not searched, and a key that is only there gets a new line in the
            // first block.
            if (in) break;  // end of our section
            in = !haveSection && EqualNoCase(name, section);
            if (in) {
                haveSection = true;
                insertAt = i + 1;
            }
            continue;
        }
        if (!in) continue;
        std::string_view k, v;
        if (KeyOf(t.lines[i], k, v)) lineOf.emplace(Lower(k), i);
        // Blank lines at the end of the block do not move insertAt, so new keys go above the blank
        // lines that separate it from the next section.
        if (!Trim(t.lines[i]).empty()) insertAt = i + 1;  // after the last non-blank line
    }
    std::vector<std::string> added;
    std::unordered_map<std::string, std::size_t> addedAt;
    for (const ProfileKey* k : keys) {
        // A replaced line takes the key spelling used in this call, and the value is trimmed and
        // kept on one line.
        std::string line = std::string(Trim(k->key)) + "=" + OneLine(k->value);
        const std::string lower = Lower(Trim(k->key));
        if (auto it = lineOf.find(lower); it != lineOf.end()) {
            t.lines[it->second] = std::move(line);
        } else if (auto [at, isNew] = addedAt.emplace(lower, added.size()); !isNew) {
            added[at->second] = std::move(line);
        } else {
            added.push_back(std::move(line));
        }
    }
    if (added.empty()) return;
    if (!haveSection) {
        while (!t.lines.empty() && Trim(t.lines.back()).empty()) t.lines.pop_back();
        t.lines.push_back("[" + std::string(section) + "]");
        insertAt = t.lines.size();
    }
    t.lines.insert(t.lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                   std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
}

}  // namespace

std::string GetProfileString(const std::string& file, std::string_view section,
                             std::string_view key, std::string_view def, std::size_t maxLength) {
    std::string value;
    // A missing file, section or key, or an unreadable file, gives def.
    if (!Lookup(Load(file), section, key, value)) value.assign(def);
    if (maxLength != 0) value.resize(Utf8CutLength(value, maxLength));
    return value;
}

std::string GetProfileStringFromText(std::string_view text, std::string_view section,
                                     std::string_view key, std::string_view def) {
    std::string value;
    // The text is parsed as file content, so the byte order mark and line-end rules of Parse apply
    // here too.
    if (!Lookup(Parse(std::string(text)), section, key, value)) value.assign(def);
    return value;
}

long long GetProfileInt(const std::string& file, std::string_view section, std::string_view key,
                        long long def) {
    std::string value;
    if (!Lookup(Load(file), section, key, value)) return def;
    return ProfileIntOf(value, def);
}

long long ProfileIntOf(std::string_view value, long long def) {
    std::size_t i = 0;
    bool neg = false;
    // A sign is accepted only before the first digit; "-" alone or "- 5" has no digit after the
    // sign and gives def.
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) neg = (value[i++] == '-');
    if (i >= value.size() || value[i] < '0' || value[i] > '9') return def;
    long long n = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        // (max - 9) / 10 is the largest n for which n * 10 + 9 still fits, so digits stop being
        // taken once the next one could overflow, and a longer number reads as its leading digits.
        if (n > (__LONG_LONG_MAX__ - 9) / 10) break;  // saturate instead of overflowing
        n = n * 10 + (value[i] - '0');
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

std::vector<std::pair<std::string, std::string>> GetProfileSection(const std::string& file,
                                                                   std::string_view section) {
    std::vector<std::pair<std::string, std::string>> out;
    ForEachKey(Load(file), section, [&](std::size_t, std::string_view k, std::string_view v) {
        out.emplace_back(k, v);
        return true;
    });
    return out;
}

std::vector<std::string> GetProfileSections(const std::string& file) {
    std::vector<std::string> out;
    for (const auto& line : Load(file).lines) {
        std::string_view name;
        // A section whose header appears twice is listed twice.
        if (SectionOf(line, name)) out.emplace_back(name);
    }
    return out;
}

bool WriteProfileString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value, unsigned mode) {
    return WriteProfileStrings(
               file, {ProfileKey{std::string(section), std::string(key), std::string(value)}},
               mode) == 0;
}

int WriteProfileStrings(const std::string& file, const std::vector<ProfileKey>& keys,
                        unsigned mode) {
    // Every name is checked before the file is read, so one bad key leaves the file untouched and
    // none of the other keys is written.
    if (file.empty()) return EINVAL;
    for (const ProfileKey& k : keys)
        if (Trim(k.section).empty() || Trim(k.key).empty()) return EINVAL;
    IniText t = Load(file);
    if (t.readError != 0) return t.readError;  // what the file holds must not be lost

    // The sections in the order the keys first name them, each with its keys.
    std::vector<std::pair<std::string, std::vector<const ProfileKey*>>> sections;
    std::unordered_map<std::string, std::size_t> sectionAt;
    for (const ProfileKey& k : keys) {
        // Keys are grouped under their trimmed, lower-cased section name, and the first spelling
        // seen becomes the header of a new section: "Net", "net" and "Ui" make two groups, headed
        // "Net" and "Ui".
        auto [at, added] = sectionAt.emplace(Lower(Trim(k.section)), sections.size());
        if (added) sections.push_back({std::string(Trim(k.section)), {}});
        // These pointers into keys stay valid because keys is not changed during the call.
        sections[at->second].second.push_back(&k);
    }
    // Sections are applied in turn to the same lines, so a new section from an earlier group is
    // already at the end of the file before the next one is appended.
    for (const auto& [section, sectionKeys] : sections) ApplySection(t, section, sectionKeys);

    std::string text;
    // Every line, including the last, is followed by the file's line end; with no lines at all the
    // file is written empty.
    for (const auto& l : t.lines) text += l + t.eol;
    return WriteAll(file, text, mode);
}

int ProfileReadError(const std::string& file) {
    return Load(file).readError;
}

std::string ProfileErrorText(int why) {
    // Load and WriteAll use EISDIR for any file that is not a regular file, so that value gets its
    // own wording.
    return why == EISDIR ? "not a regular file" : std::strerror(why);
}

}  // namespace platform
