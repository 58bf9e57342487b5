#pragma once
// The picture view that AttachPreview places over a panel. Internal to netcam_qt.

#include <QImage>
#include <QWidget>

#include "netcam/netcam_window.h"

namespace netcam::qt {

// Child of the panel, always covering the panel's whole area. Registered as the picture sink
// of the panel's handle from construction to destruction. Lives on the GUI thread; only
// ShowPicture runs on preview threads.
class PreviewView : public QWidget, public PictureSink {
public:
    explicit PreviewView(QWidget* panel);
    ~PreviewView() override;

    HWND Handle() const { return handle_; }
    QSize PictureSize() const { return picture_.size(); }

    void ShowPicture(const std::uint8_t* jpeg, std::size_t length) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TakePicture(const QImage& picture);

    HWND handle_;
    QImage picture_;
};

}  // namespace netcam::qt
