// The headless output: escaping, and a queue that never holds up its caller.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "monitor/headless_output.h"
#include "testkit/testkit.h"

namespace {

struct EscapeCase {
    const char* name;
    std::string text;
    std::string printed;
};

TEST(HeadlessOutput, OneRecordIsOneSafeLine) {
    const EscapeCase cases[] = {
        {"plain and Chinese stand", "[MZ] 称重完成 ok", "[MZ] 称重完成 ok"},
        {"line ends", "a\nb\r\n", "a\\nb\\r\\n"},
        {"tab and backslash", "x\ty\\z", "x\\ty\\\\z"},
        {"terminal escape", "\x1b[2Jclear", "\\x1B[2Jclear"},
        {"DEL and NUL-free controls", "\x7f\x01\x1f", "\\x7F\\x01\\x1F"},
        {"invalid byte",
         "a\xff"
         "b",
         "a\\xFFb"},
        {"cut sequence at the end", "\xe9\x87", "\\xE9\\x87"},
        {"overlong form", "\xc0\xaf", "\\xC0\\xAF"},
        {"surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"four-byte character stands", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"C1 control (CSI)",
         "\xc2\x9b"
         "2J",
         "\\xC2\\x9B2J"},
        {"U+00A0 stands", "\xc2\xa0", "\xc2\xa0"},
        {"forged record", "ok\n[1]\tforged", "ok\\n[1]\\tforged"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeForOutput(c.text), c.printed) << c.name;
        EXPECT_EQ(FormatOutputRecord(42, c.text), "[42]\t" + c.printed + "\n") << c.name;
    }
    // Long plain runs are passed over several bytes at a time: a byte to escape is found
    // wherever it stands in them, and the bytes around it stand.
    const std::pair<std::string, std::string> marks[] = {{"\x01", "\\x01"}, {"\x1f", "\\x1F"},
                                                         {"\x7f", "\\x7F"}, {"\\", "\\\\"},
                                                         {"\xff", "\\xFF"}, {"\n", "\\n"}};
    for (const auto& [mark, printed] : marks) {
        for (std::size_t at = 0; at < 40; ++at) {  // across two blocks and the tail
            const std::string before(at, ' '), after(39 - at, '~');  // 0x20 and 0x7E stand
            EXPECT_EQ(EscapeForOutput(before + mark + after), before + printed + after)
                << "byte " << static_cast<int>(static_cast<unsigned char>(mark[0])) << " at " << at;
        }
    }
}

std::string Drain(int fd) {
    std::string all;
    char buf[65536];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 200) > 0) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        all.append(buf, static_cast<std::size_t>(n));
    }
    return all;
}

// The error output: a pipe, a regular file (as a service manager's log file), which is neither
// a pipe nor a terminal and never blocks, or a pipe that the output cannot open again as its
// own non-blocking descriptor (another user's pipe, or no descriptor left, as here).
class ErrorOutput {
public:
    enum class Kind { pipe, file, pipeNotReopened };
    explicit ErrorOutput(Kind kind) {
        if (kind == Kind::file) {
            char path[] = "/tmp/headless-err-XXXXXX";
            m_write = ::mkstemp(path);
            ::unlink(path);
        } else if (int p[2]; ::pipe(p) == 0) {
            m_read = p[0];
            m_write = p[1];
        }
    }
    ~ErrorOutput() {
        for (int fd : {m_read, m_write})
            if (fd >= 0) ::close(fd);
    }
    ErrorOutput(const ErrorOutput&) = delete;
    ErrorOutput& operator=(const ErrorOutput&) = delete;
    int Fd() const { return m_write; }
    // What was written since the last call.
    std::string Take() {
        if (m_read >= 0) return Drain(m_read);
        std::string all;
        char buf[65536];
        for (ssize_t n; (n = ::pread(m_write, buf, sizeof buf, m_offset)) > 0; m_offset += n)
            all.append(buf, static_cast<std::size_t>(n));
        return all;
    }

private:
    int m_read = -1;
    int m_write = -1;
    off_t m_offset = 0;
};

// While it lives, this process can open no further descriptor (the limit is the lowest free
// one). Keep it short: the sanitizers and the test's own failure messages need descriptors.
class NoDescriptorLeft {
public:
    explicit NoDescriptorLeft(bool on) {
        if (!on || ::getrlimit(RLIMIT_NOFILE, &m_saved) != 0) return;
        const int lowestFree = ::dup(0);
        if (lowestFree < 0) return;
        ::close(lowestFree);
        rlimit low = m_saved;
        low.rlim_cur = static_cast<rlim_t>(lowestFree);
        m_on = ::setrlimit(RLIMIT_NOFILE, &low) == 0;
    }
    ~NoDescriptorLeft() {
        if (m_on) ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    NoDescriptorLeft(const NoDescriptorLeft&) = delete;
    NoDescriptorLeft& operator=(const NoDescriptorLeft&) = delete;
    bool On() const { return m_on; }

private:
    rlimit m_saved{};
    bool m_on = false;
};

void BlockedOutputRun(ErrorOutput::Kind kind) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ErrorOutput err(kind);
    ASSERT_GE(err.Fd(), 0);
    const std::string text(1000, 'r');
    {
        CHeadlessOutput output(out[1], 16, err.Fd());
        const auto start = std::chrono::steady_clock::now();
        bool limited = false;
        {
            // The first record left out is told at once, from Put (here, for the pipe not
            // opened again, with no descriptor left for one of its own).
            const NoDescriptorLeft noneLeft(kind == ErrorOutput::Kind::pipeNotReopened);
            limited = noneLeft.On();
            for (int i = 0; i < 2000; ++i) output.Put(7, text.data(), text.size());  // 2 MB
        }
        ASSERT_EQ(limited, kind == ErrorOutput::Kind::pipeNotReopened);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        ASSERT_TRUE(testkit::WaitFor([&] { return output.Dropped() > 0; }));
        const std::uint64_t dropped = output.Dropped();
        // A 64 KiB pipe and 16 queued records take far fewer than 2000.
        EXPECT_GT(dropped, 1000u);
        // Said at the first record left out, with the reason.
        std::string told = err.Take();
        EXPECT_NE(told.find("standard output is not read"), std::string::npos) << told;
        // Read everything: the output takes records again and the count is reported.
        std::string printed = Drain(out[0]);
        output.Put(7, "again", 5);
        ASSERT_TRUE(testkit::WaitFor([&] {
            printed += Drain(out[0]);
            return printed.find("[7]\tagain\n") != std::string::npos;
        }));
        ASSERT_TRUE(testkit::WaitFor([&] {
            told += err.Take();
            return told.find("records were left out") != std::string::npos;
        }));
        // Once per run of records left out: one "not read" per "takes again" (and the last run).
        std::string runs;
        for (std::size_t at = 0;
             (at = told.find("Sirelo: standard output ", at)) != std::string::npos; ++at)
            runs += told.compare(at + 24, 6, "is not") == 0 ? 'N' : 'A';
        const auto notRead = std::count(runs.begin(), runs.end(), 'N');
        EXPECT_GE(notRead, 1) << told;
        EXPECT_LE(notRead, std::count(runs.begin(), runs.end(), 'A') + 1) << told;
        // In order: each run's start before its end, never two of a kind in a row.
        for (std::size_t i = 0; i < runs.size(); ++i)
            EXPECT_EQ(runs[i], i % 2 == 0 ? 'N' : 'A') << told;
        // Whole lines only, every one the same record.
        std::size_t lines = 0;
        for (char ch : printed) lines += ch == '\n';
        EXPECT_EQ(lines + dropped, 2001u);
        // Blocked again, then stopped: Stop gives up on the waiting records within its bound.
        for (int i = 0; i < 200; ++i) output.Put(7, text.data(), text.size());
        const auto stopStart = std::chrono::steady_clock::now();
        output.Stop();
        EXPECT_LT(std::chrono::steady_clock::now() - stopStart, std::chrono::seconds(1));
        EXPECT_NE(err.Take().find(std::to_string(output.Dropped()) + " records"),
                  std::string::npos);
    }
    for (int fd : {out[0], out[1]}) ::close(fd);
}

// Nobody reads the output: Put still returns at once, records beyond the bound are counted,
// the count is reported when the output takes records again, and Stop ends promptly; told
// alike whatever the error output is.
TEST(HeadlessOutput, BlockedOutputDropsAndCountsNeverWaits) {
    const std::pair<ErrorOutput::Kind, const char*> kinds[] = {
        {ErrorOutput::Kind::pipe, "error output: pipe"},
        {ErrorOutput::Kind::file, "error output: file"},
        {ErrorOutput::Kind::pipeNotReopened, "error output: pipe not opened again"}};
    for (const auto& [kind, name] : kinds) {
        SCOPED_TRACE(name);
        BlockedOutputRun(kind);
    }
}

// The writer has taken one record and gathers more for an hour: a queue reaching half its
// bound must end the gather (or the oldest records would be dropped meanwhile), and so must a
// stop (or it would hang).
TEST(HeadlessOutput, AGatherEndsWhenTheQueueReachesHalfItsBoundOrTheOutputStops) {
    struct GatherCase {
        const char* name;
        int more;   // records put while the writer gathers
        bool stop;  // then stop, rather than wait for the output
    };
    const std::vector<GatherCase> cases = {
        // The last record is the one that reaches half: none is left to start a new gather.
        {"queue reaches half its bound", 8, false},
        {"stop", 0, true},
    };
    for (const auto& c : cases) {
        int out[2], err[2];
        ASSERT_EQ(::pipe(out), 0);
        ASSERT_EQ(::pipe(err), 0);
        {
            CHeadlessOutput output(out[1], 16, err[1]);
            output.GatherMs = 3600 * 1000;
            output.Put(1, "first", 5);
            ASSERT_TRUE(testkit::WaitFor([&] { return output.Queued() == 0; })) << c.name;
            for (int i = 0; i < c.more; ++i) output.Put(2, "x", 1);
            if (c.stop) output.Stop();
            std::string printed;
            EXPECT_TRUE(testkit::WaitFor([&] {
                printed += Drain(out[0]);
                return printed.size() >= 10 + 6 * static_cast<std::size_t>(c.more);
            })) << c.name;
            EXPECT_EQ(printed.rfind("[1]\tfirst\n", 0), 0u) << c.name << ": " << printed;
            EXPECT_EQ(output.Dropped(), 0u) << c.name;
            output.Stop();
        }
        for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    }
}

// The output goes away (its reader closed it): the records are left out and the system's reason
// is told once.
TEST(HeadlessOutput, AFailedOutputIsToldWithItsReason) {
    std::signal(SIGPIPE, SIG_IGN);
    int out[2], err[2];
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(err), 0);
    ::close(out[0]);
    {
        CHeadlessOutput output(out[1], 16, err[1]);
        for (int i = 0; i < 5; ++i) output.Put(7, "gone", 4);
        std::string told;
        ASSERT_TRUE(testkit::WaitFor([&] {
            told += Drain(err[0]);
            return told.find("standard output failed (Broken pipe)") != std::string::npos;
        })) << told;
        output.Stop();
        EXPECT_EQ(output.Dropped(), 5u);
    }
    for (int fd : {out[1], err[0], err[1]}) ::close(fd);
}

}  // namespace
