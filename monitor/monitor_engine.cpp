/*
 * Wires the line router and its log store, the syslog forwarder and the capture together, and
 * turns every failure they report into a notice tagged with a topic. Start and Stop each do their
 * work once, guarded by m_started and m_stopped. Start brings up the router before the forwarder
 * and the capture. Stop takes them down in reverse: the forwarder is detached and flushed before
 * the router stops, and ACE is released last.
 */
#include "monitor/monitor_engine.h"

#include <chrono>

#include "monitor/config.h"
#include "monitor/regex/regex_matcher.h"
#include "monitor/syslog_forward.h"

CMonitorEngine::CMonitorEngine(Options options) : m_options(std::move(options)) {
    m_router =
        std::make_unique<CLineRouter>(CLineRouter::Options{m_options.baseDir, m_options.clock});
    m_router->SetFilterNotice([this](const std::string& text) { Say(Topic::filter, text); });
    // Set in the constructor, before any Start, because the log store's failure notice must be set
    // before its worker starts.
    m_router->LogTask().SetFailureNotice([this](const LogFailure& f) { OnLogFailure(f); });
}

CMonitorEngine::~CMonitorEngine() {
    Stop();
}

void CMonitorEngine::Say(Topic topic, const std::string& text) const {
    if (m_options.notice) m_options.notice(topic, text);
}

void CMonitorEngine::OnLogFailure(const LogFailure& f) const {
    // Clock-step and roll failures are said whatever their phase; only write failures branch on
    // the phase.
    if (f.kind == LogFailure::Kind::clockStep) {
        Say(Topic::store,
            "系统时间被调整 (" + f.reason + "): old day files are not removed at this day change");
        return;
    }
    if (f.kind == LogFailure::Kind::roll) {
        Say(Topic::store, "日志滚动失败: " + f.reason + " (the day file grows on)");
        return;
    }
    switch (f.phase) {
        case LogFailure::Phase::started:
            Say(Topic::store,
                "日志写入失败: " + f.reason + " (records are lost until writing works again)");
            break;
        case LogFailure::Phase::recovered:
            Say(Topic::store, "log store writes again: " + std::to_string(f.lost) +
                                  " records were lost meanwhile (" + f.reason + ")");
            break;
        case LogFailure::Phase::total:
            Say(Topic::totals,
                "log store: " + std::to_string(f.lost) + " records were lost in all");
            break;
    }
}

void CMonitorEngine::LoadSettings(CConfig& config) {
    if (m_options.baseDir.empty()) {
        config.Load();
    } else {
        std::string dir = m_options.baseDir;
        // A base directory may come without its trailing slash: "/tmp/x" becomes "/tmp/x/" and the
        // file read is "/tmp/x/Sirelo.ini". baseDir is non-empty here, so back() is valid.
        if (dir.back() != '/') dir += '/';
        config.LoadFrom(dir + "Sirelo.ini");
    }
    ApplySettings(config);
}

void CMonitorEngine::ApplySettings(const CConfig& config) {
    for (const std::string& cut : config.CutOnRead) Say(Topic::settings, "Sirelo.ini " + cut);
    m_router->ApplySettings(config);
    // The collector is only stored here and read at Start, so a change after Start does not affect
    // forwarding.
    m_syslog = config.Syslog;
}

void CMonitorEngine::AddSink(ILineSink* sink, SinkBinding binding) {
    m_router->AddSink(sink, binding);
}

void CMonitorEngine::RemoveSink(ILineSink* sink) {
    m_router->RemoveSink(sink);
}

CaptureState CMonitorEngine::Start() {
    // A second Start restarts nothing and returns the capture's current state.
    if (m_started) return m_capture.State();
    m_started = true;
    m_router->Start();
    // The command-line override wins over the collector from the settings.
    const std::string& address =
        m_options.syslogOverride.empty() ? m_syslog : m_options.syslogOverride;
    std::string forwardError;
    m_forward = CSyslogSink::Create(address, forwardError,
                                    [this](const std::string& text) { Say(Topic::forward, text); });
    // On a creation error the engine goes on without forwarding; the sink is attached only when
    // one was created.
    if (!forwardError.empty()) Say(Topic::forward, forwardError + ": nothing is forwarded");
    if (m_forward) m_router->AddSink(m_forward.get());

    m_captureAce = std::make_unique<CAceInitHolder>();
    // The handler captures the router itself, not the engine; the router lives as long as the
    // engine.
    CLineRouter* router = m_router.get();
    m_capture.SetStampedHandler([router](const LineStamp& stamp, std::string_view text) {
        router->RouteLine(stamp, text);
    });
    m_capture.Start();
    const CaptureState state = m_capture.WaitStartUp();
    if (state == CaptureState::refused || state == CaptureState::openFailed)
        Say(Topic::capture, "no capture: " + m_capture.OpenProblem());
    return state;
}

void CMonitorEngine::Stop() {
    if (m_stopped) return;
    m_stopped = true;
    m_capture.Stop();
    m_capture.SetLineHandler(nullptr);
    if (m_forward) {
        m_router->RemoveSink(m_forward.get());
        // Detached first, so no new lines arrive while the flush waits (at most kForwardFlushMs).
        m_forward->Forwarder().Flush(std::chrono::milliseconds(kForwardFlushMs));
        m_forward.reset();
    }
    m_router->Stop();
    // ACE is released only after the router stopped, because the log store needs ACE until its
    // Stop returned.
    m_captureAce.reset();
    // Said once at the end, after all routing has stopped, so the count is final.
    if (const std::uint64_t n = m_router->LimitKeptCount(); n > 0)
        Say(Topic::totals,
            std::to_string(n) +
                " lines were kept because a filter search reached the pattern engine's limits");
}
