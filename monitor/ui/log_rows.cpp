#include "monitor/ui/log_rows.h"

#include <cstdio>
#include <cstring>
#include <ctime>

void CLogRows::Append(std::int64_t msecsSinceEpoch, std::uint32_t pid, std::string_view text) {
    if (text.size() > kChunkSize) {
        // Too long to share a chunk: a string of its own, given back at the next Clear.
        m_long.emplace_back(text);
        m_longBytes += m_long.back().capacity();
        m_rows.push_back(
            Row{msecsSinceEpoch, pid, kLongText, static_cast<std::uint32_t>(m_long.size() - 1), 0});
        return;
    }
    if (m_chunks.empty() || kChunkSize - m_used < text.size()) {
        // The next chunk: one kept from before the last Clear, or a new one (not zeroed).
        const std::size_t next = m_chunks.empty() ? 0 : m_current + 1;
        if (next == m_chunks.size())
            m_chunks.push_back(std::make_unique_for_overwrite<char[]>(kChunkSize));
        m_current = next;
        m_used = 0;
    }
    const auto chunk = static_cast<std::uint32_t>(m_current);
    if (!text.empty()) std::memcpy(m_chunks[m_current].get() + m_used, text.data(), text.size());
    m_rows.push_back(Row{msecsSinceEpoch, pid, chunk, static_cast<std::uint32_t>(m_used),
                         static_cast<std::uint32_t>(text.size())});
    m_used += text.size();
}

void CLogRows::Clear(Storage storage) {
    ++m_generation;
    m_rows.clear();
    std::vector<std::string>().swap(m_long);
    m_longBytes = 0;
    if (storage == Storage::release && m_chunks.size() > 1) m_chunks.resize(1);
    // Kept: what the rows just cleared used. Chunks left over from an earlier, larger fill go,
    // so a window that had one burst of long lines does not hold its memory for good.
    if (storage == Storage::keep && !m_chunks.empty()) m_chunks.resize(m_current + 1);
    m_current = 0;
    m_used = 0;
    if (m_chunks.empty()) m_used = kChunkSize;
}

std::string_view CLogRows::Text(std::size_t row) const {
    const Row& r = m_rows[row];
    if (r.chunk == kLongText) return m_long[r.offset];
    return {m_chunks[r.chunk].get() + r.offset, r.length};
}

std::size_t CLogRows::BytesHeld() const {
    return m_rows.capacity() * sizeof(Row) + m_chunks.capacity() * sizeof(m_chunks[0]) +
           m_chunks.size() * kChunkSize + m_long.capacity() * sizeof(m_long[0]) + m_longBytes;
}

std::string CLogRows::FormatTime(std::int64_t msecsSinceEpoch) {
    const std::time_t secs = static_cast<std::time_t>(msecsSinceEpoch / 1000);
    const unsigned ms = static_cast<unsigned>(msecsSinceEpoch % 1000);
    std::tm local{};
    localtime_r(&secs, &local);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%4u-%02u-%02u %02u:%02u:%02u.%03u",
                  static_cast<unsigned>(local.tm_year + 1900),
                  static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday),
                  static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                  static_cast<unsigned>(local.tm_sec), ms);
    return buf;
}
