/*
 * Installs a Qt message handler that formats each message with Qt's message pattern and passes it,
 * with a line end added, to TellOnErrorOutput on standard error.
 */
#include "platform/qt/qt_messages.h"

#include <QString>
#include <QtGlobal>

#include <unistd.h>

#include "platform/error_output.h"

namespace platform::qt {

namespace {

void TellQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    TellOnErrorOutput(STDERR_FILENO, qFormatLogMessage(type, context, message).toStdString() + "\n",
                      0);
}

}  // namespace

void SendQtMessagesToErrorOutput() {
    qInstallMessageHandler(TellQtMessage);
}

}  // namespace platform::qt
