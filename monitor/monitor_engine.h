#pragma once
// CMonitorEngine: the monitor without its outputs. It owns the settings it was given, the
// capture, the line router (filter and log store) and the forwarding to a syslog collector;
// the headless and the windowed program each build one and attach their own sinks (standard
// output; the windows' feed). Everything the engine cannot do as asked is said through the
// notice, with the reason and what it does instead: a filter list the pattern engine rejects,
// a settings text longer than the monitor reads, log store failures (start, recovery with the
// records lost, totals at the stop), a collector that stops taking lines, a capture that
// cannot be had.
//
// Start order: the log store, the forwarder (when a collector is named), the capture (last,
// so every captured line finds its consumers). Stop order: the capture (a line it had taken is
// still routed), the sinks detached, the forwarder flushed (at most kForwardFlushMs) and
// stopped, then the log store (queued records written, totals said).
//
// Threads: construction, the settings, AddSink/RemoveSink, Start and Stop on one owner thread
// (the main thread). The notice runs on whichever engine thread has something to say (the
// owner's, the capture's, the log writer's, the forwarder's), never while a lock of the engine
// is held; it must not call back into the engine. Lifetime: sinks are not owned and stay alive
// until Stop returned or they were removed; a sink that may block (a full queue) is released
// by its owner before Stop.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "monitor/capture_task.h"
#include "monitor/line_router.h"
#include "monitor/line_sink.h"

class CAceInitHolder;
class CConfig;
class CSyslogSink;

class CMonitorEngine {
public:
    static constexpr int kForwardFlushMs = 300;

    // What a notice is about: the windows show filter and settings notices in a message too
    // (the user has to correct something); the others in the status bar.
    enum class Topic { filter, settings, store, forward, capture, totals };
    using Notice = std::function<void(Topic topic, const std::string& text)>;

    struct Options {
        std::string baseDir;               // holds "Log/" and "Sirelo.ini"; empty: GetModuleDir()
        const ILogClock* clock = nullptr;  // not owned; null: the system clock
        std::string syslogOverride;        // "host:port" instead of the settings' collector
        Notice notice;                     // null: nothing is said
    };

    explicit CMonitorEngine(Options options);
    ~CMonitorEngine();  // Stop()
    CMonitorEngine(const CMonitorEngine&) = delete;
    CMonitorEngine& operator=(const CMonitorEngine&) = delete;

    // Reads the settings file of the base folder into config and applies it.
    void LoadSettings(CConfig& config);
    // The filter lists, the store's limits and the collector (used at Start) from config;
    // texts the file held longer than the monitor reads are said.
    void ApplySettings(const CConfig& config);

    // sink: not owned; binding as CLineRouter::AddSink.
    void AddSink(ILineSink* sink, SinkBinding binding = {});
    void RemoveSink(ILineSink* sink);

    // Starts in the stated order; returns the capture's start-up state (running, refused,
    // openFailed), the problem said when it is not running. Call once.
    CaptureState Start();
    // Stops in the stated order. Idempotent.
    void Stop();

    CLineRouter& Router() { return *m_router; }
    CDebugCaptureTask& Capture() { return m_capture; }
    // The forwarding, while started with a collector; null otherwise.
    CSyslogSink* Forward() const { return m_forward.get(); }

private:
    void Say(Topic topic, const std::string& text) const;
    void OnLogFailure(const LogFailure& failure) const;

    Options m_options;
    std::unique_ptr<CLineRouter> m_router;
    std::unique_ptr<CAceInitHolder> m_captureAce;
    CDebugCaptureTask m_capture;
    std::unique_ptr<CSyslogSink> m_forward;
    std::string m_syslog;  // the settings' collector
    bool m_started = false;
    bool m_stopped = false;
};
