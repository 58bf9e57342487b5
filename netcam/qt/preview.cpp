/*
 * Qt preview target: AttachPreview creates one PreviewView child per panel, found again by its
 * object name, and the view registers itself as the picture sink for the panel's handle. Preview
 * threads decode each JPEG in ShowPicture and leave it in a one-picture slot, writing to an
 * eventfd only when the slot was empty. The socket notifier then runs TakePicture on the GUI
 * thread, which moves the picture out, shows the view and schedules a repaint. paintEvent draws it
 * scaled and centred, and the event filter keeps the view sized to the panel.
 */
#include "netcam/qt/preview.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QEvent>
#include <QPainter>
#include <QSocketNotifier>
#include <cstdint>

#include "netcam/qt/preview_view.h"

namespace netcam::qt {
namespace {

constexpr const char* kViewName = "netcam_preview";

PreviewView* ViewOf(const QWidget* panel) {
    if (panel == nullptr) return nullptr;
    return panel->findChild<PreviewView*>(kViewName, Qt::FindDirectChildrenOnly);
}

}  // namespace

// The handle is the panel pointer itself, so it matches what AttachPreview returns for that panel.
PreviewView::PreviewView(QWidget* panel) : QWidget(panel), m_handle(static_cast<HWND>(panel)) {
    setObjectName(kViewName);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(panel->rect());
    hide();  // the panel's own caption shows until the first picture
    panel->installEventFilter(this);
    // Non-blocking, so the read in TakePicture never stalls the GUI thread.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    auto* notifier = new QSocketNotifier(m_wakeFd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { TakePicture(); });
    RegisterWindow(m_handle, this);
}

PreviewView::~PreviewView() {
    UnregisterWindow(m_handle, this);  // no ShowPicture runs after this
    ::close(m_wakeFd);
}

void PreviewView::ShowPicture(const std::uint8_t* jpeg, std::size_t length) {
    QImage picture = QImage::fromData(jpeg, static_cast<int>(length), "JPG");
    if (picture.isNull()) return;
    bool wake = false;
    {
        std::lock_guard lock(m_slotMutex);
        m_slot = std::move(picture);
        // Only the change from empty to full wakes the GUI thread; later pictures just replace the
        // slot.
        wake = !m_slotFull;
        m_slotFull = true;
    }
    if (wake) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(m_wakeFd, &one, sizeof one);
    }
}

void PreviewView::TakePicture() {
    std::uint64_t count = 0;
    // Reading resets the eventfd counter so the notifier stops firing; whether a picture waits is
    // decided by m_slotFull, not by the count.
    [[maybe_unused]] const auto n = ::read(m_wakeFd, &count, sizeof count);
    QImage picture;
    {
        std::lock_guard lock(m_slotMutex);
        if (!m_slotFull) return;
        picture = std::move(m_slot);
        m_slot = QImage();
        m_slotFull = false;
    }
    m_picture = std::move(picture);
    if (isHidden()) {
        show();
        raise();
    }
    update();
}

void PreviewView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_picture.isNull()) return;
    // E.g. a 640x480 picture in an 800x400 view scales to 533x400 and is drawn at x 133, y 0.
    const QSize scaled = m_picture.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2,
                       scaled.width(), scaled.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_picture);
}

bool PreviewView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

HWND AttachPreview(QWidget* panel) {
    if (panel == nullptr) return nullptr;
    if (PreviewView* view = ViewOf(panel)) return view->Handle();
    return (new PreviewView(panel))->Handle();
}

QSize PreviewPictureSize(const QWidget* panel) {
    const PreviewView* view = ViewOf(panel);
    return view != nullptr ? view->PictureSize() : QSize();
}

}  // namespace netcam::qt
