// The channel stays private and alive: objects of others are refused, a reader that dies
// during the hand-over costs the others under a second, and no line costs its writer more
// than 10 s. Real objects, real processes.
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/dbwin.h"
#include "testkit/channel_reader.h"
#include "testkit/testkit.h"

namespace {

using namespace platform::dbwin;
using testkit::ChannelReader;
using testkit::ChildProcess;

std::string ShmFile() {
    return "/dev/shm" + ShmName();
}
std::string SemFile(const std::string& name) {
    return "/dev/shm/sem." + name.substr(1);
}

// The six objects, each made here as another party would, with a mode and an owner.
struct ObjectCase {
    const char* name;
    std::function<std::string()> path;  // the file that stands for the object
    std::function<void()> make;         // creates it (mode 0600, own)
};

const std::vector<ObjectCase>& Objects() {
    static const std::vector<ObjectCase> cases = {
        {"presence file", ReaderPresencePath,
         [] { ::close(::open(ReaderPresencePath().c_str(), O_RDWR | O_CREAT | O_EXCL, 0600)); }},
        {"writers' mutex file", WriterMutexPath,
         [] { ::close(::open(WriterMutexPath().c_str(), O_RDWR | O_CREAT | O_EXCL, 0600)); }},
        {"shared buffer", ShmFile,
         [] {
             int fd = ::shm_open(ShmName().c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
             (void)!::ftruncate(fd, kBufferSize);
             ::close(fd);
         }},
        {"writers' turn", [] { return "/dev/shm" + TurnName(); },
         [] {
             int fd = ::shm_open(TurnName().c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
             (void)!::ftruncate(fd, sizeof(TurnLayout));
             ::close(fd);
         }},
        {"buffer-ready", [] { return SemFile(BufferReadyName()); },
         [] { ::sem_close(::sem_open(BufferReadyName().c_str(), O_CREAT | O_EXCL, 0600, 0)); }},
        {"data-ready", [] { return SemFile(DataReadyName()); },
         [] { ::sem_close(::sem_open(DataReadyName().c_str(), O_CREAT | O_EXCL, 0600, 0)); }},
    };
    return cases;
}

void RemoveAll() {
    for (const auto& o : Objects()) ::unlink(o.path().c_str());
}

// Pre-created objects that are loose (0666) or, as root, owned by another user are refused
// by a reader, naming the path and its owner; nothing of the reader's own stays behind.
TEST(DbwinGuard, ReaderRefusesObjectsNotItsOwn) {
    struct Kind {
        const char* name;
        mode_t mode;
        uid_t owner;  // -1: keep
    };
    std::vector<Kind> kinds = {{"mode 0666", 0666, static_cast<uid_t>(-1)}};
    if (::geteuid() == 0)
        kinds.push_back({"owned by uid 65534", 0600, 65534});
    else
        std::printf("[ note ] not root: the case of another owner is left out\n");
    for (const Kind& k : kinds) {
        for (const ObjectCase& o : Objects()) {
            SCOPED_TRACE(std::string(k.name) + ", " + o.name);
            RemoveAll();
            o.make();
            ASSERT_EQ(::chmod(o.path().c_str(), k.mode), 0);
            if (k.owner != static_cast<uid_t>(-1)) {
                ASSERT_EQ(::chown(o.path().c_str(), k.owner, -1), 0);
            }
            struct stat st {};
            ASSERT_EQ(::stat(o.path().c_str(), &st), 0);
            Reader reader;
            EXPECT_FALSE(reader.Open());
            EXPECT_TRUE(reader.Refused());
            EXPECT_NE(reader.Problem().find(o.path()), std::string::npos) << reader.Problem();
            EXPECT_NE(reader.Problem().find("uid " + std::to_string(st.st_uid)), std::string::npos)
                << reader.Problem();
            // The foreign object is left as it was; what the reader made is gone again
            // (the writers' mutex file excepted: it is never removed).
            struct stat after {};
            EXPECT_EQ(::stat(o.path().c_str(), &after), 0);
            EXPECT_EQ(after.st_mode & 0777, k.mode);
            if (o.path() != ReaderPresencePath()) {
                EXPECT_NE(::access(ReaderPresencePath().c_str(), F_OK), 0);
            }
            if (o.path() != ShmFile()) {
                EXPECT_NE(::access(ShmFile().c_str(), F_OK), 0);
            }
        }
    }
    RemoveAll();
}

// A writer that finds a loose object beside a live reader writes nothing and returns at once.
TEST(DbwinGuard, WriterRefusesALooseObject) {
    for (const ObjectCase& o : Objects()) {
        SCOPED_TRACE(o.name);
        RemoveAll();
        ChannelReader reader;
        ASSERT_TRUE(reader.Opened());
        ASSERT_EQ(::chmod(o.path().c_str(), 0666), 0);
        const auto start = std::chrono::steady_clock::now();
        // From a fresh process: a writer checks the objects when it opens them.
        auto r = testkit::RunProgram({testkit::TestBinPath("dbwin_flood"), "timed", "1", "leak"});
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        EXPECT_EQ(r.out.substr(0, 2), "0 ") << r.out;
        EXPECT_LT(ms, 2000);
        EXPECT_TRUE(reader.WaitFor(1, 300).empty());
        ::chmod(o.path().c_str(), 0600);
    }
    RemoveAll();
}

// A reader killed after it took data-ready and before it set buffer-ready: the reader that
// stays offers the buffer itself, so writers go on after well under a second and it receives
// every line that follows.
TEST(DbwinGuard, ReaderKilledDuringTheHandOver) {
    ChannelReader stays;
    ASSERT_TRUE(stays.Opened());
    ChildProcess taker({testkit::TestBinPath("dbwin_probe"), "take"});
    std::string line;
    ASSERT_TRUE(taker.ReadLine(line));
    ASSERT_EQ(line, "ready");
    // Lines until the taker has one (the other reader gets the rest meanwhile).
    bool taken = false;
    for (int i = 0; i < 200 && !taken; ++i) {
        EXPECT_TRUE(WriteLine(1, "before", 6));
        taken = taker.ReadLine(line, 20) && line == "taken";
    }
    ASSERT_TRUE(taken);
    taker.Signal(SIGKILL);
    taker.Wait();
    const std::size_t before = stays.WaitFor(0, 0).size();
    auto r = testkit::RunProgram({testkit::TestBinPath("dbwin_flood"), "timed", "20", "after"});
    std::istringstream out(r.out);
    long handed = -1, longestMs = -1;
    out >> handed >> longestMs;
    EXPECT_EQ(handed, 20);
    EXPECT_LT(longestMs, 1200);  // the stall is mended within kStallMs and a few polls
    auto lines = stays.WaitFor(before + 20, 5000);
    std::size_t after = 0;
    for (const auto& l : lines) after += l.text == "after";
    EXPECT_EQ(after, 20u);
}

// Three writers against a reader that stopped (SIGSTOP) holding the channel: one line costs
// each of them at most 10 s in all, the wait for the writers' mutex included.
TEST(DbwinGuard, ThreeWritersAgainstAStoppedReaderEachReturnInTime) {
    ChildProcess holder({testkit::TestBinPath("dbwin_probe"), "hold"});
    std::string line;
    ASSERT_TRUE(holder.ReadLine(line));
    ASSERT_EQ(line, "ready");
    EXPECT_TRUE(WriteLine(1, "takes the one offer", 19));
    holder.Signal(SIGSTOP);
    std::vector<std::unique_ptr<ChildProcess>> writers;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i)
        writers.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{testkit::TestBinPath("dbwin_flood"), "timed", "1", "late"}));
    for (auto& w : writers) {
        ASSERT_TRUE(w->ReadLine(line, 20000));
        std::istringstream out(line);
        long handed = -1, longestMs = -1;
        out >> handed >> longestMs;
        EXPECT_EQ(handed, 0);
        EXPECT_LE(longestMs, 10500);
        EXPECT_EQ(w->Wait(), 0);
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    EXPECT_LE(ms, 11500);
    holder.Signal(SIGKILL);
    holder.Wait();
}

}  // namespace
