#pragma once
// Reading a stored day file or roll file back into rows. The log store writes each record as
// "[pid]" TAB text with every line feed of the text stored as CR LF, and adds nothing after
// the text, so a text without a trailing line feed runs on into the next record on the same
// line. The reader undoes this: CR LF becomes the text's line feed again, and every record
// head on a line ("[" decimal pid "]" TAB, at the line's start or after a record that ran on)
// starts a row with that pid. A stretch of a line before any record head (a line that does
// not parse, or the rest of a text with several lines) is a row of its own with pid 0.
// Any thread; no Qt.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace storedlog {

using RowSink = std::function<void(std::uint32_t pid, std::string_view text)>;

// Every row is held in memory once read, so a file larger than kMaxFileBytes (many times the
// largest day file the store writes) is refused, and a line without a line feed is handed on
// in rows of at most kMaxRowBytes rather than gathered whole.
constexpr std::size_t kMaxFileBytes = std::size_t{512} << 20;
constexpr std::size_t kMaxRowBytes = std::size_t{16} << 20;

// Calls row for every row of the file at path, in file order. False when the file cannot be
// opened or read, or is too large (error, when given, names the path and the reason); rows
// read before a read error have been given.
bool Read(const std::string& path, const RowSink& row, std::string* error = nullptr);

// The same over bytes already in memory.
void Parse(std::string_view bytes, const RowSink& row);

// "YYYY-MM-DD" of a day file or roll file name (Sirelo_YYYY-MM-DD.log, ..._N.log); empty
// for any other name.
std::string DateOfFileName(const std::string& fileName);

}  // namespace storedlog
