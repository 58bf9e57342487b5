#pragma once
// Private-profile (INI) files with the Windows rules: section and key names compared
// without regard to ASCII letter case, spaces around names and values trimmed, a missing
// file, section or key reads as the default. Files are UTF-8 text. Every write re-reads
// the file, changes its keys and replaces the file atomically (temporary file + rename),
// keeping every other line, comments included. Many keys of one file are best read and
// written together (GetProfileSection, WriteProfileStrings): one read, one replace.
//
// All functions are safe to call from any thread; concurrent writers to one file are not
// serialised against each other (last rename wins), as with the Windows functions.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Reads a value. The result is cut to at most maxLength bytes (on a UTF-8 character
// boundary) when maxLength is not zero; zero means unlimited.
std::string GetProfileString(const std::string& file, std::string_view section,
                             std::string_view key, std::string_view def, std::size_t maxLength = 0);

// The same lookup in the text of a file already read (no file is opened).
std::string GetProfileStringFromText(std::string_view text, std::string_view section,
                                     std::string_view key, std::string_view def);

// Reads a decimal integer (optional sign, leading digits; "12abc" reads 12). A value
// with no leading digits, or a missing key, reads as def.
long long GetProfileInt(const std::string& file, std::string_view section, std::string_view key,
                        long long def);

// A value read as GetProfileInt reads it.
long long ProfileIntOf(std::string_view value, long long def);

// The key names of a section in file order (empty when the file or section is missing).
std::vector<std::string> GetProfileKeys(const std::string& file, std::string_view section);

// Every key of a section with its value, in file order, read as GetProfileString reads
// them (a key that is there twice is listed twice; GetProfileString gives the first).
std::vector<std::pair<std::string, std::string>> GetProfileSection(const std::string& file,
                                                                   std::string_view section);

// The section names of a file in order.
std::vector<std::string> GetProfileSections(const std::string& file);

// 0 when file can be read or is missing; otherwise why it cannot be read (an errno value;
// EISDIR for anything but a regular file). Such a file reads as empty, and is never written.
int ProfileReadError(const std::string& file);

// A reason from ProfileReadError or WriteProfileStrings as words for a message.
std::string ProfileErrorText(int why);

// Writes one key. A new key goes at the end of its section, a new section at the end of
// the file. Returns false (and leaves the old file whole) when the file cannot be written,
// or when it is there but cannot be read (writing it would lose what it holds). mode is
// applied to a newly created file and kept for an existing one.
bool WriteProfileString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value, unsigned mode = 0644);

// One key for WriteProfileStrings.
struct ProfileKey {
    std::string section;
    std::string key;
    std::string value;
};

// Writes keys in one go: the file ends as WriteProfileString of each key in turn would leave
// it, but is read once and replaced once. Returns 0, or why nothing was written (an errno
// value: EINVAL for an empty file, section or key name, EISDIR for a file that is not a
// regular file, else what reading or replacing it met).
int WriteProfileStrings(const std::string& file, const std::vector<ProfileKey>& keys,
                        unsigned mode = 0644);

}  // namespace platform
