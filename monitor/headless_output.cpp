#include "monitor/headless_output.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "monitor/log_files.h"
#include "monitor/record_reuse.h"
#include "platform/error_output.h"

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the byte there does not start one.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF)
        len = 2;
    else if (c == 0xE0)
        len = 3, lo = 0xA0;
    else if (c == 0xED)
        len = 3, hi = 0x9F;  // no surrogates
    else if (c >= 0xE1 && c <= 0xEF)
        len = 3;
    else if (c == 0xF0)
        len = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3)
        len = 4;
    else if (c == 0xF4)
        len = 4, hi = 0x8F;  // not above U+10FFFF
    else
        return 0;
    if (i + len > s.size()) return 0;
    if (at(i + 1) < lo || at(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < len; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    return len;
}

void AppendHex(std::string& out, unsigned char c) {
    static const char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[c >> 4];
    out += digits[c & 0xF];
}

// Where the run of printable ASCII other than the backslash that starts at i ends: a block of
// bytes is passed over whole when none of them is below 0x20, 0x7F or above, or the backslash.
std::size_t PlainRunEnd(std::string_view text, std::size_t i) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
#if defined(__SSE2__)
    // Sixteen at a time. As signed bytes, 0x80 and above are negative, so one "greater than
    // 0x1F" also refuses them.
    const __m128i below = _mm_set1_epi8(0x1F), above = _mm_set1_epi8(0x7F);
    const __m128i slash = _mm_set1_epi8('\\');
    while (i + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i plain =
            _mm_andnot_si128(_mm_cmpeq_epi8(v, slash),
                             _mm_and_si128(_mm_cmpgt_epi8(v, below), _mm_cmplt_epi8(v, above)));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(plain));
        if (mask != 0xFFFF) return i + static_cast<std::size_t>(__builtin_ctz(~mask));
        i += 16;
    }
#else
    // Eight at a time, within a word.
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    while (i + 8 <= n) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        const std::uint64_t low = (w - kOnes * 0x20) & ~w;  // a byte below 0x20
        const std::uint64_t top = (w + kOnes * 0x01) | w;   // 0x7F and above
        const std::uint64_t slash = w ^ (kOnes * '\\');     // 0 where a backslash
        const std::uint64_t isSlash = (slash - kOnes) & ~slash;
        if (((low | top | isSlash) & kHigh) != 0) break;
        i += 8;
    }
#endif
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x20 || b >= 0x7F || b == '\\') break;
        ++i;
    }
    return i;
}

void AppendEscaped(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // Printable ASCII other than the backslash goes through in runs.
        const std::size_t end = PlainRunEnd(text, i);
        if (end > i) {
            out.append(text.data() + i, end - i);
            i = end;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c == 0x7F)
            AppendHex(out, c);
        else if (c < 0x80)
            out += static_cast<char>(c);
        else if (const std::size_t len = Utf8Length(text, i); len == 0) {
            AppendHex(out, c);
        } else if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            AppendHex(out, c);  // a C1 control character
            AppendHex(out, static_cast<unsigned char>(text[i + 1]));
            i += 2;
            continue;
        } else {
            out.append(text.substr(i, len));
            i += len;
            continue;
        }
        ++i;
    }
}

}  // namespace

std::string EscapeForOutput(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    AppendEscaped(out, text);
    return out;
}

void AppendOutputRecord(std::string& out, std::uint32_t pid, std::string_view text) {
    logfiles::AppendRecordHead(out, static_cast<int>(pid));
    AppendEscaped(out, text);
    out += '\n';
}

std::string FormatOutputRecord(std::uint32_t pid, std::string_view text) {
    std::string line;
    AppendOutputRecord(line, pid, text);
    return line;
}

CHeadlessOutput::CHeadlessOutput(int fd, std::size_t bound, int errFd)
    : m_errFd(errFd), m_bound(bound == 0 ? 1 : bound) {
    const int own = platform::ReopenNonBlocking(fd);
    m_ownOut = own >= 0;
    m_outFd = m_ownOut ? own : fd;
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
    recordreuse::Apply(m_queue);
    m_gather.EndAtHalf(m_queue);
    m_thread = std::thread([this] { Run(); });
}

CHeadlessOutput::~CHeadlessOutput() {
    Stop();
    if (m_ownOut) ::close(m_outFd);
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

void CHeadlessOutput::Put(std::uint32_t pid, const char* text, std::size_t len) {
    using Pushed = decltype(m_queue)::Pushed;
    Record record;
    m_queue.TakeSpare(record);  // a written record's storage, when there is one
    record.pid = pid;
    record.text.assign(text ? text : "", text ? len : 0);
    const Pushed r = m_queue.Push(std::move(record));
    if (r == Pushed::queued || r == Pushed::closed) return;
    // The first record of a run left out says why, at once (without waiting for the error
    // output): the reader of standard output takes nothing.
    if (m_unreported.fetch_add(1) == 0 && !m_failed.load()) {
        ReportNotRead(0);
        m_notReadTold.store(true, std::memory_order_release);
    }
}

void CHeadlessOutput::ReportNotRead(int waitMs) {
    Report("Sirelo: standard output is not read (" + std::to_string(m_bound) +
               " records wait for it): the oldest are left out of it until it takes them again\n",
           waitMs);
}

std::uint64_t CHeadlessOutput::Dropped() const {
    const platform::QueueCounters c = m_queue.Counters();
    return c.dropped + c.refused + m_dropped.load();
}

void CHeadlessOutput::Stop() {
    m_queue.Close();
    m_gather.End();
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(m_wakeFd, &one, sizeof one);
    }
    if (!m_thread.joinable()) return;
    m_thread.join();
    if (const std::uint64_t n = Dropped(); n > 0)
        Report("Sirelo: " + std::to_string(n) + " records were left out of standard output\n");
}

void TellSireloMessage(const std::string& text) {
    platform::TellProgramMessage("Sirelo", text);
}

void CHeadlessOutput::Report(const std::string& message, int waitMs) {
    // The error output may be blocked as well: a short, bounded try.
    platform::TellOnErrorOutput(m_errFd, message, waitMs);
}

void CHeadlessOutput::Run() {
    ::pthread_setname_np(::pthread_self(), "sirelo-stdout");  // as ps -L and top -H show it
    // Records go out in batches: everything queued is taken at once and written with as few
    // write calls as the output allows, so a busy writer costs one wake-up per batch.
    std::vector<Record> taken;  // out of the queue, not yet formatted
    std::vector<Record> more;
    std::size_t next = 0;           // the first record of taken not yet formatted
    std::string chunk;              // formatted records being written
    std::vector<std::size_t> ends;  // where each record of the chunk ends
    std::size_t offset = 0;         // how much of the chunk is out
    std::int64_t drainUntil = -1;   // set once the stop is seen
    const auto notOut = [&] {       // records of the chunk not wholly written
        return static_cast<std::uint64_t>(ends.end() -
                                          std::upper_bound(ends.begin(), ends.end(), offset));
    };
    for (;;) {
        if (offset == chunk.size()) {
            chunk.clear();
            ends.clear();
            offset = 0;
            if (next == taken.size()) {
                next = 0;
                // Every taken record is in the chunk: their storage goes back to the producer.
                m_queue.GiveBack(taken);
                if (!m_queue.WaitTake(taken)) break;  // stopped and nothing left
                // Let a stream of records gather for a moment (half a queue or a stop ends
                // it), so a steady stream costs a wake-up per batch, not per record.
                if (!m_queue.Closed() && taken.size() < m_bound / 2) {
                    m_gather.Wait(std::chrono::milliseconds(GatherMs.load()));
                    if (m_queue.TakeAll(more))
                        taken.insert(taken.end(), std::make_move_iterator(more.begin()),
                                     std::make_move_iterator(more.end()));
                }
                if (m_queue.Closed() && drainUntil < 0)
                    drainUntil = platform::MonotonicMs() + kDrainMs;
                if (drainUntil >= 0 && platform::MonotonicMs() >= drainUntil) break;
            }
            while (next < taken.size() && chunk.size() < kChunkBytes) {
                AppendOutputRecord(chunk, taken[next].pid, taken[next].text);
                ends.push_back(chunk.size());
                ++next;
            }
        }
        const platform::Wrote w =
            platform::WriteOut(m_outFd, chunk, &offset, drainUntil < 0 ? m_wakeFd : -1, drainUntil);
        ::sched_yield();  // between chunks, as the log store does
        if (w == platform::Wrote::all) {
            // The end of a run is told only after its start was. The count goes back to 0
            // only after the end is told, so a run that starts meanwhile does not tell its
            // start before it: this thread tells it, in order.
            if (m_notReadTold.exchange(false, std::memory_order_acq_rel)) {
                const std::uint64_t n = m_unreported.load();
                Report("Sirelo: standard output takes records again; " + std::to_string(n) +
                       " records were left out of it\n");
                if (m_unreported.fetch_sub(n) != n) {
                    ReportNotRead(0);
                    m_notReadTold.store(true, std::memory_order_release);
                }
            }
        } else if (w == platform::Wrote::woken) {
            drainUntil = platform::MonotonicMs() + kDrainMs;
        } else if (w == platform::Wrote::failed) {
            if (!m_failed.exchange(true))
                Report(std::string("Sirelo: standard output failed (") + std::strerror(errno) +
                       "): records are left out of it from now on\n");
            // The output is gone: what is left of the chunk is left out like what follows.
            m_dropped.fetch_add(notOut());
            offset = chunk.size();
        } else {
            break;  // the drain time is up
        }
    }
    std::uint64_t abandoned = notOut() + (taken.size() - next);
    m_queue.Close();
    if (m_queue.TakeAll(more)) abandoned += more.size();
    m_dropped.fetch_add(abandoned);
}
