#pragma once
// Helpers shared by the platform and tool tests: temporary folders, a channel reader on its
// own thread, and running programs.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dbwin.h"

namespace testutil {

// A fresh folder removed with everything in it when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

struct Line {
    std::uint32_t pid;
    std::string text;
};

// Reads the debug channel on a thread of its own until destroyed.
class ChannelReader {
public:
    ChannelReader();
    ~ChannelReader();
    bool Opened() const { return m_opened; }
    // Waits until at least n lines arrived or timeoutMs passed; returns the lines so far.
    std::vector<Line> WaitFor(std::size_t n, int timeoutMs = 10000);

private:
    void Run();
    platform::dbwin::Reader m_reader;
    bool m_opened = false;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Line> m_lines;
    std::thread m_thread;
};

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs argv to completion, feeding input on its standard input.
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& input = {});

// A program running beside the test, its standard output readable line by line. The
// destructor kills (SIGKILL) and reaps it if it still runs.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    int Pid() const { return m_pid; }
    // The next line of standard output without its line feed; false at end or time-out.
    bool ReadLine(std::string& line, int timeoutMs = 10000);
    void Signal(int sig);
    int Wait();  // exit status, or 128 + signal

private:
    int m_pid = -1;
    int m_out = -1;
    std::string m_pending;
    bool m_reaped = false;
    int m_status = -1;
};

// A program built next to the tests (VEMORA_BIN or the tests' own folder).
std::string BinPath(const std::string& name);
std::string TestBinPath(const std::string& name);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

}  // namespace testutil
