#pragma once
// The rows of one capture window: time of arrival, writer's process id and text per row,
// stored compactly (a fixed 24-byte record plus the text bytes in shared 64 KiB chunks), so
// that a row costs little more than its text. A text longer than a chunk (only a stored log
// has such rows) is kept whole in storage of its own. Rows are only appended or all cleared,
// so a row's number is its index. UI thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CLogRows {
public:
    static constexpr std::size_t kChunkSize = 64 * 1024;

    std::size_t Count() const { return m_rows.size(); }
    bool Empty() const { return m_rows.empty(); }

    // Appends one row with all of its text.
    void Append(std::int64_t msecsSinceEpoch, std::uint32_t pid, std::string_view text);
    // What Clear does with the text chunks: release gives back all but one; keep keeps
    // those the rows just cleared used, for the rows to come (a list that fills again at
    // once), so that their memory is not given back and faulted in again for every fill.
    // The storage of texts longer than a chunk is given back either way.
    enum class Storage { release, keep };
    // Removes every row.
    void Clear(Storage storage = Storage::release);
    // Makes room for rows in all, so that appending up to them moves no record.
    void Reserve(std::size_t rows) { m_rows.reserve(rows); }
    // Counts the Clear calls: a row number seen before means the same row while this holds.
    std::uint64_t Generation() const { return m_generation; }

    std::int64_t Time(std::size_t row) const { return m_rows[row].msecs; }
    std::uint32_t Pid(std::size_t row) const { return m_rows[row].pid; }
    std::string_view Text(std::size_t row) const;

    // Bytes held: records, chunks, texts longer than a chunk and their bookkeeping.
    std::size_t BytesHeld() const;

    // The column texts of a row: "#" (the index), "Date" (local time with milliseconds,
    // "%4u-%02u-%02u %02u:%02u:%02u.%03u"), "PID" and the text.
    static std::string FormatTime(std::int64_t msecsSinceEpoch);

private:
    // The chunk of a row whose text is longer than a chunk; its offset indexes m_long.
    static constexpr std::uint32_t kLongText = UINT32_MAX;

    struct Row {
        std::int64_t msecs;
        std::uint32_t pid;
        std::uint32_t chunk;   // index into m_chunks, or kLongText
        std::uint32_t offset;  // within the chunk, or index into m_long
        std::uint32_t length;  // 0 for a long text (its string has it)
    };

    std::vector<Row> m_rows;
    std::vector<std::unique_ptr<char[]>> m_chunks;
    std::vector<std::string> m_long;  // texts longer than a chunk, in row order
    std::size_t m_longBytes = 0;      // the capacity of the strings in m_long
    std::uint64_t m_generation = 0;
    std::size_t m_current = 0;        // the chunk being filled; later ones are kept empty
    std::size_t m_used = kChunkSize;  // bytes used of the current chunk; full when none exists
};
