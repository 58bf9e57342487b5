#pragma once
// Qt Widgets preview target for netcam (library netcam_qt).
//
// AttachPreview(panel) places a picture view over the whole client area of panel and returns
// the window handle to put into NETCAM_CLIENTINFO::playWindow. The view stays hidden, so the
// panel keeps showing its own caption, until the first picture arrives; from then on each
// picture is drawn scaled into the panel (aspect ratio kept, centred on black). Pictures are
// decoded on the preview thread and handed to the GUI thread through one slot per view that
// keeps only the newest picture, so a busy GUI thread never queues pictures. The view is a
// child of panel and unregisters itself when destroyed.

#include <QSize>

#include "netcam/netcam.h"

class QWidget;

namespace netcam::qt {

// GUI thread only. Calling it again for the same panel returns the same handle.
HWND AttachPreview(QWidget* panel);

// Size of the latest picture drawn for panel; empty before the first one or when panel has no
// preview view. GUI thread only.
QSize PreviewPictureSize(const QWidget* panel);

}  // namespace netcam::qt
