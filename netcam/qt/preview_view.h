#pragma once
// The picture view that AttachPreview places over a panel. Internal to netcam_qt.

#include <QImage>
#include <QWidget>
#include <mutex>

#include "netcam/netcam_window.h"

namespace netcam::qt {

// Child of the panel, always covering the panel's whole area. Registered as the picture sink
// of the panel's handle from construction to destruction. Lives on the GUI thread; only
// ShowPicture runs on preview threads.
//
// Pictures are coalesced: a preview thread leaves its decoded picture in one slot (replacing
// any the GUI thread has not taken yet) and wakes the GUI thread through an eventfd only when
// the slot was empty. A busy or blocked GUI thread therefore never has more than one picture
// waiting per view, whatever the preview rate.
class PreviewView : public QWidget, public PictureSink {
public:
    explicit PreviewView(QWidget* panel);
    ~PreviewView() override;

    HWND Handle() const { return m_handle; }
    QSize PictureSize() const { return m_picture.size(); }

    void ShowPicture(const std::uint8_t* jpeg, std::size_t length) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TakePicture();

    HWND m_handle;
    QImage m_picture;  // GUI thread
    std::mutex m_slotMutex;
    QImage m_slot;  // the newest picture not yet taken
    bool m_slotFull = false;
    int m_wakeFd = -1;
};

}  // namespace netcam::qt
