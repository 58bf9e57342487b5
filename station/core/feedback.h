#pragma once
// The station's log pane and trace channel. AddLog belongs to the main thread: called on
// another thread it is passed to the main thread's mailbox and runs there later, in order.
// The trace functions may be called from any thread and never wait for the channel: lines go
// through one writer thread with a queue of 10,000 lines (full: the oldest line is dropped and
// counted, and the count is traced once the channel takes lines again).

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <string_view>

// Text of the last message added to the log pane.
extern QString LastLogText;

// Receives each new log pane line (time prefix included). The main window attaches its pane;
// without a sink lines are dropped (LastLogText still follows).
using TLogSink = std::function<void(const QString& line)>;
void SetLogSink(TLogSink sink);

// Appends "HH:mm:ss > " + text to the log pane unless text equals LastLogText.
void AddLog(const QString& text);

// Queues "[MZ] " + text as one line for the per-user debug channel (lost when nobody listens).
void WriteTrace(const QString& text);

// The same for text that is already UTF-8 (large bodies: the channel keeps only the first
// 4091 bytes, so nothing beyond is converted).
void WriteTraceUtf8(std::string_view text);

// Waits until every queued trace line went to the channel; false after timeoutMs. Tests.
bool FlushTraces(int timeoutMs);
// Trace lines dropped because the queue was full, since the start.
std::uint64_t DroppedTraces();

class TTraceWriter;
// The writer trace lines go to: the one installed (the station controller installs its own for
// its life and removes it before it stops it), else a process-wide writer made on first use.
// Install and remove on the main thread while no other thread traces through the old one.
// Returns the writer installed before (owners nest: each puts back the one it found).
TTraceWriter* InstallTraceWriter(TTraceWriter* writer);
// Writes one line to the per-user debug channel; true when a reader took it. The sink of the
// station's trace writers.
bool WriteToDebugChannel(const QByteArray& line);
