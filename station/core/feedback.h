#pragma once
// The station's log pane and trace channel. Main thread only.

#include <QString>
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

// Writes "[MZ] " + text as one line to the per-user debug channel (lost when nobody listens).
void WriteTrace(const QString& text);

// The same for text that is already UTF-8 (large bodies: the channel keeps only the first
// 4091 bytes, so nothing beyond is converted).
void WriteTraceUtf8(std::string_view text);
