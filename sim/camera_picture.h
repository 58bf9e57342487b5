#pragma once
// Pictures of the simulated camera.

#include <QSize>
#include <QString>
#include <string>

namespace sim {

// Draws one picture of the given size showing the camera name, the local time with
// milliseconds and the picture number, and returns it as JPEG bytes. Needs a
// QGuiApplication (fonts); callable from any thread.
std::string DrawSnapshot(const QString& name, QSize size, unsigned long long number);

}  // namespace sim
