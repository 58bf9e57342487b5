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

PreviewView::PreviewView(QWidget* panel) : QWidget(panel), handle_(static_cast<HWND>(panel)) {
    setObjectName(kViewName);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(panel->rect());
    hide();  // the panel's own caption shows until the first picture
    panel->installEventFilter(this);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    auto* notifier = new QSocketNotifier(wakeFd_, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { TakePicture(); });
    RegisterWindow(handle_, this);
}

PreviewView::~PreviewView() {
    UnregisterWindow(handle_, this);  // no ShowPicture runs after this
    ::close(wakeFd_);
}

void PreviewView::ShowPicture(const std::uint8_t* jpeg, std::size_t length) {
    QImage picture = QImage::fromData(jpeg, static_cast<int>(length), "JPG");
    if (picture.isNull()) return;
    bool wake = false;
    {
        std::lock_guard lock(slotMutex_);
        slot_ = std::move(picture);
        wake = !slotFull_;
        slotFull_ = true;
    }
    if (wake) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
    }
}

void PreviewView::TakePicture() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto n = ::read(wakeFd_, &count, sizeof count);
    QImage picture;
    {
        std::lock_guard lock(slotMutex_);
        if (!slotFull_) return;
        picture = std::move(slot_);
        slot_ = QImage();
        slotFull_ = false;
    }
    picture_ = std::move(picture);
    if (isHidden()) {
        show();
        raise();
    }
    update();
}

void PreviewView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (picture_.isNull()) return;
    const QSize scaled = picture_.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2,
                       scaled.width(), scaled.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture_);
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
