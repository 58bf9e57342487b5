#pragma once
// Processes of the end-to-end benchmark: writer processes, the stand-alone reader, a copy of
// Sirelo in a folder of its own, and what /proc says about a process's CPU time and context
// switches.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// CPU time (seconds) and context switches (voluntary + involuntary, all threads) so far.
struct Usage {
    double cpu = 0;
    std::uint64_t switches = 0;
};
Usage ProcessUsage(pid_t pid);

// CPU time (seconds) so far of each thread of a process, summed by thread name (the name ps -L
// shows); in nanoseconds where the kernel keeps them. A thread that ended is no longer counted.
std::map<std::string, double> ThreadCpu(pid_t pid);

// Writer processes, each handing `lines` lines of `size` bytes to the channel, every line
// starting with tag (then the writer's number and the line's).
class Writers {
public:
    Writers(int writers, long lines, std::size_t size, const std::string& tag);
    ~Writers();  // waits for the writers still running
    // True while a writer runs (never waits).
    bool Running();
    // Waits for all; their summed usage and the lines they handed to a reader.
    void Finish(Usage* usage, long* handed);

private:
    std::vector<pid_t> m_pids;
    std::vector<bool> m_ended;
    Usage m_usage;
    int m_results = -1;
    bool m_finished = false;
};

// A reader process: the monitor's capture task with a handler that only counts the lines
// that start with a tag (the same copy, spin and hand-back as the monitor's capture thread).
// A storing reader also appends every line, as the log store records it, to a file of its own
// in 64 KB writes on the capture thread: what storing alone costs, without the monitor.
class StandAloneReader {
public:
    // Returns once the reader has opened the channel (and, storing, its file).
    explicit StandAloneReader(bool storing = false);
    ~StandAloneReader();
    bool Ok() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // Sets the tag for the next run and zeroes the count.
    void Arm(const std::string& tag);
    long Count();

private:
    pid_t m_pid = -1;
    int m_toReader = -1;
    int m_fromReader = -1;
    std::string m_dir;  // a storing reader's folder, removed at the end
};

// A copy of Sirelo in a fresh folder (its Log/ and Sirelo.ini there; XDG folders of its own),
// started headless (standard output to /dev/null) or windowed (offscreen). Default settings,
// but for the store's largest MaxSize and MaxRoll (20 MB, 10 slots), so that the records of
// a run are still in the files when the run is counted. Ready once it takes
// a line from the channel; a windowed monitor starts capturing after its chooser confirmed
// itself (10 s).
class Monitor {
public:
    enum class Mode { headless, windowed };
    // extraArgs go after the mode's own (--syslog HOST:PORT, say).
    Monitor(const std::string& sirelo, Mode mode, const std::vector<std::string>& extraArgs = {});
    ~Monitor();  // Stop, folder removed
    // SIGTERM, then waits for the exit; the seconds from the signal to the exit (0 when not
    // running).
    double Stop();
    bool Ok() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // Starts counting the records whose text starts with tag, from what the log files hold now.
    void Arm(const std::string& tag);
    // Records with the tag written to the log files (day and roll files) since Arm. Reads
    // only what was appended since the last call; a file moved aside is followed.
    long Stored();
    // The summed size of the log files now: a stat each, nothing read, so it can be asked
    // every millisecond without taking time from the monitor.
    std::uint64_t Bytes() const;

private:
    struct Scan {
        std::uint64_t offset = 0;
        std::string carry;  // the end of the last read, for a mark split across two reads
        std::string head;   // the file's first bytes: a new file may reuse a freed inode
    };
    std::string m_dir;
    pid_t m_pid = -1;
    std::string m_mark;
    std::map<std::uint64_t, Scan> m_files;  // by inode
    long m_stored = 0;
};

}  // namespace e2e
