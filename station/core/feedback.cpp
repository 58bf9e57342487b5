#include "station/core/feedback.h"

#include <unistd.h>

#include <QTime>
#include <atomic>
#include <utility>

#include "platform/dbwin.h"
#include "platform/utf.h"
#include "station/core/mailbox.h"
#include "station/core/trace_writer.h"

QString LastLogText;

namespace {
TLogSink& Sink() {
    static TLogSink sink;
    return sink;
}

// The writer used while none is installed. The channel is made before it, so at exit the
// writer is destroyed first: its thread is stopped and joined before the channel it writes to
// goes, even while a line still waits for a reader.
TTraceWriter& DefaultTraces() {
    static const bool channelFirst = (platform::dbwin::PrepareWriter(), true);
    (void)channelFirst;
    static TTraceWriter writer([](const QByteArray& line) { return WriteToDebugChannel(line); });
    return writer;
}

std::atomic<TTraceWriter*> g_installedTraces{nullptr};

TTraceWriter& Traces() {
    TTraceWriter* installed = g_installedTraces.load();
    return installed ? *installed : DefaultTraces();
}

// The line as the channel carries it: cut to 4091 bytes on a character boundary.
QByteArray Cut(QByteArray line) {
    const std::size_t n = platform::Utf8CutLength(
        std::string_view(line.constData(), static_cast<std::size_t>(line.size())),
        platform::dbwin::kMaxText);
    line.truncate(static_cast<qsizetype>(n));
    return line;
}
}  // namespace

bool WriteToDebugChannel(const QByteArray& line) {
    return platform::dbwin::WriteLine(static_cast<std::uint32_t>(::getpid()), line.constData(),
                                      static_cast<std::size_t>(line.size()));
}

TTraceWriter* InstallTraceWriter(TTraceWriter* writer) {
    return g_installedTraces.exchange(writer);
}

void SetLogSink(TLogSink sink) {
    Sink() = std::move(sink);
}

void AddLog(const QString& text) {
    if (!OnMainThread()) {
        MainMailbox().Post([text] { AddLog(text); });
        return;
    }
    if (text == LastLogText) return;
    const QString line =
        QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" > ") + text;
    LastLogText = text;
    if (Sink()) Sink()(line);
}

void WriteTrace(const QString& text) {
    Traces().Write(Cut((QStringLiteral("[MZ] ") + text).toUtf8()));
}

void WriteTraceUtf8(std::string_view text) {
    // Only what the channel can carry is decoded; invalid UTF-8 becomes U+FFFD.
    const std::size_t n = platform::Utf8CutLength(text, platform::dbwin::kMaxText);
    const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(n));
    Traces().Write(Cut(QByteArrayLiteral("[MZ] ") + decoded.toUtf8()));
}

bool FlushTraces(int timeoutMs) {
    return Traces().Flush(timeoutMs);
}

std::uint64_t DroppedTraces() {
    return Traces().Dropped();
}
