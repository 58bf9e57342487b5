#include "station/core/feedback.h"

#include <QTime>
#include <utility>

#include "platform/dbwin.h"
#include "platform/utf.h"

QString LastLogText;

namespace {
TLogSink& Sink() {
    static TLogSink sink;
    return sink;
}
}  // namespace

void SetLogSink(TLogSink sink) {
    Sink() = std::move(sink);
}

void AddLog(const QString& text) {
    if (text == LastLogText) return;
    const QString line =
        QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" > ") + text;
    LastLogText = text;
    if (Sink()) Sink()(line);
}

void WriteTrace(const QString& text) {
    const QString line = QStringLiteral("[MZ] ") + text;
    platform::dbwin::OutputDebugStringW(reinterpret_cast<const char16_t*>(line.utf16()));
}

void WriteTraceUtf8(std::string_view text) {
    // Only what the channel can carry is decoded; invalid UTF-8 becomes U+FFFD.
    const std::size_t n = platform::Utf8CutLength(text, platform::dbwin::kMaxText);
    const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(n));
    const QByteArray line = QByteArrayLiteral("[MZ] ") + decoded.toUtf8();
    platform::dbwin::OutputDebugStringA(line.constData());
}
