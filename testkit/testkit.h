#pragma once
// The test kit every test folder uses: temporary folders, files, waiting for a condition,
// programs run as child processes and `vemora-sim` servers on loopback.
//
// Test-only code: called from the test's own threads; nothing here is thread-safe unless said.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testkit {

using namespace std::chrono_literals;

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when the object dies
// (permissions a case took away are given back first).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Without a trailing "/".
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    // Names of the entries in the folder, sorted.
    std::vector<std::string> Files() const;

private:
    std::string m_path;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool FileExists(const std::string& path);

// A named pipe at path that is full: this object holds it open (so a program can open it for
// writing without waiting) and never reads it, so every write to it waits for room.
class FullFifo {
public:
    explicit FullFifo(const std::string& path);
    ~FullFifo();
    FullFifo(const FullFifo&) = delete;
    FullFifo& operator=(const FullFifo&) = delete;
    bool Ok() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Checks cond every few milliseconds until it holds or the deadline passes; returns cond().
// For conditions nothing can signal (a file another process writes, a port coming up).
bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds deadline = 20s);

// A program built by the project: $VEMORA_BIN/<name>, else ../bin/<name> beside the tests.
std::string BinPath(const std::string& name);
// A helper program built next to the running test program.
std::string TestBinPath(const std::string& name);

// The exit status of a child: its exit code, or 128 + the signal that ended it.
int ExitStatus(int waitStatus);

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs argv (argv[0] a path) to its end, feeding input on its standard input.
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& input = {});

// A program running beside the test, started with posix_spawn (never fork in the threaded
// test process). Standard output goes to a pipe; standard error is inherited or, when the test
// reads it, a pipe; readerGone makes it a pipe whose reader has gone before the child starts
// (every write to it fails, and raises SIGPIPE). The destructor kills (SIGKILL) and reaps a
// child that still runs.
class ChildProcess {
public:
    enum class Stderr { pipe, inherit, readerGone };
    enum class Stdin { inherit, pipe };
    // own: the child leads a process group of its own, so that job-control stops sent to it
    // take effect also when the test's own group is orphaned (as under ctest), where the
    // system discards them.
    enum class Group { shared, own };

    ChildProcess() = default;
    // Starts at once; Running() tells whether it started.
    explicit ChildProcess(const std::vector<std::string>& argv,
                          const std::vector<std::string>& extraEnv = {},
                          Stderr err = Stderr::inherit, Stdin in = Stdin::inherit,
                          Group group = Group::shared);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // argv[0] is the program's path; extraEnv entries ("NAME=value") replace variables of the
    // same name. False when the program cannot be started or one already runs.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {},
               Stderr err = Stderr::inherit, Stdin in = Stdin::inherit,
               Group group = Group::shared);

    pid_t Pid() const { return m_pid; }
    bool Running() const { return m_pid > 0 && !m_reaped; }

    // The next line of standard output without its line end; nothing when the time passed or
    // the output was closed first.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = 10s);
    // The same into line; false when no line came.
    bool ReadLine(std::string& line, int timeoutMs = 10000);
    // Everything on standard output up to its end (what ReadLine has not taken included).
    std::string ReadAllOutput();
    // What standard output holds so far without waiting; accumulates across calls.
    const std::string& PollOutput();
    // Standard error up to its end (Stderr::pipe only).
    std::string ReadAllError();
    // The read end of standard output, for poll(); -1 once closed.
    int OutputFd() const { return m_outFd; }
    // Writes all of text to standard input (Stdin::pipe only); false when the child no longer
    // reads it.
    bool WriteInput(const std::string& text);
    // Closes standard input: the child reads its end.
    void CloseInput();

    void Signal(int sig);
    // Waits for the end; its ExitStatus.
    int Wait();
    // Reaps the child when it has ended; never waits.
    bool TryWait();
    // Waits at most timeout for the end; its ExitStatus, or nothing.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL after grace; the ExitStatus, or -1 when nothing ran.
    int Stop(std::chrono::milliseconds grace = 5s);

private:
    pid_t m_pid = -1;
    int m_outFd = -1;
    int m_errFd = -1;
    int m_inFd = -1;
    bool m_reaped = false;
    int m_status = -1;
    std::string m_pending;  // read by ReadLine, not yet returned
    std::string m_polled;   // what PollOutput has gathered
};

// `vemora-sim <part> --port 0 <args>` on loopback; the port is learnt from its first line
// (a line ending in "listening on 127.0.0.1:PORT").
class SimServer {
public:
    SimServer() = default;
    // False (with the reason in Error()) when the server does not come up within 20 s.
    bool Start(const std::string& part, const std::vector<std::string>& args,
               const std::vector<std::string>& extraEnv = {});
    int Port() const { return m_port; }
    const std::string& Error() const { return m_error; }
    ChildProcess& Process() { return m_child; }
    int Stop() { return m_child.Stop(); }

private:
    ChildProcess m_child;
    int m_port = 0;
    std::string m_error;
};

// A TCP port on 127.0.0.1 that was free a moment ago (bound, read, closed): for a peer that
// must not be there, or one started later on a port known in advance.
int FreeLoopbackPort();

// A pseudo-terminal pair standing in for a serial port: the program under test opens Path(),
// the test writes the device's bytes into the master side. The slave side stays open too, so
// that the pair lives while the program closes and reopens the port.
class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    bool Opened() const { return m_master >= 0 && m_slave >= 0; }
    const std::string& Path() const { return m_path; }
    int Master() const { return m_master; }
    // Writes all of bytes into the master side; false when that fails.
    bool Write(const void* bytes, std::size_t length);

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
};

}  // namespace testkit
