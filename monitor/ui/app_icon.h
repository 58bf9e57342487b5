#pragma once
// The application icon (frame, About box, tray), drawn once in several sizes.

#include <QIcon>

QIcon AppIcon();
