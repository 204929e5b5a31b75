#include "client_ui/uikit/widgets/windows/global_message_frame.h"

#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"
#include "client_ui/uikit/widgets/windows/window_veil.h"

#include <QtGui/private/qhighdpiscaling_p.h>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace ui_kit {
namespace {
int gAutoCloseMs = 12000;
}  // namespace

void GlobalMessageFrame::setAutoCloseMsForTesting(int ms) { gAutoCloseMs = ms; }

GlobalMessageFrame::GlobalMessageFrame(bool windowMode, bool dialog, const QSize& size, QWidget* parent)
    : QWidget(parent), windowMode_(windowMode), dialog_(dialog) {
    if (windowMode) {
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        setWindowModality(Qt::WindowModal);
    } else {
        Qt::WindowFlags flags = windowFlags() | Qt::FramelessWindowHint;
        if (dialog) flags |= Qt::Dialog;
        setWindowFlags(flags);
    }
    setFixedSize(size);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    followParentSize_ = parent != nullptr && !windowMode && parent->size() == size;
    if (parent != nullptr) parent->installEventFilter(this);
    if (windowMode && parent != nullptr) parentVeil_ = new WindowVeil(parent->window());
    QScreen* screen = window()->windowHandle() != nullptr ? window()->windowHandle()->screen() : nullptr;
    watchScreen(screen != nullptr ? screen : QGuiApplication::primaryScreen());
    if (windowHandle() != nullptr)
        connect(windowHandle(), &QWindow::screenChanged, this, &GlobalMessageFrame::onScreenChanged);
    connect(qApp, &QGuiApplication::screenAdded, this, &GlobalMessageFrame::onHandleScreenAdded);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &GlobalMessageFrame::onPrimaryScreenChanged);
}

GlobalMessageFrame::~GlobalMessageFrame() {
    if (autoCloseTimer_ != nullptr) autoCloseTimer_->stop();
    if (parentWidget() != nullptr) parentWidget()->removeEventFilter(this);
    delete parentVeil_;
    content_.clear();
}

void GlobalMessageFrame::watchScreen(QScreen* screen) {
    if (screen == screen_) return;
    if (screen_ != nullptr)
        disconnect(screen_, &QScreen::logicalDotsPerInchChanged, this, &GlobalMessageFrame::onDpiChanged);
    screen_ = screen;
    if (screen_ != nullptr)
        connect(screen_, &QScreen::logicalDotsPerInchChanged, this, &GlobalMessageFrame::onDpiChanged);
}

void GlobalMessageFrame::setContentWidget(QWidget* content, bool show, bool autoClose) {
    content_ = content;
    content->setParent(this);
    positionContent();
    if (auto* message = qobject_cast<MessageContentWidget*>(content)) {
        connect(message, &MessageContentWidget::sigCloseWindow, this, &GlobalMessageFrame::closeFrame);
        connect(message, &MessageContentWidget::sigBlockMove, this, &GlobalMessageFrame::onSetBlockMove);
    }
    if (autoClose) {
        autoCloseTimer_ = new QTimer(this);
        autoCloseTimer_->setInterval(gAutoCloseMs);
        connect(autoCloseTimer_, &QTimer::timeout, this, &GlobalMessageFrame::onTimer, Qt::QueuedConnection);
        autoCloseTimer_->start();
    }
    content->show();
    setVisible(show);
    setFocus(Qt::OtherFocusReason);
}

void GlobalMessageFrame::positionContent() {
    if (content_ == nullptr) return;
    if (windowMode_) {
        if (auto* message = qobject_cast<MessageContentWidget*>(content_.data())) dragArea_ = message->dragArea();
        content_->move(0, 0);
        return;
    }
    const int x = (width() - content_->width()) / 2;
    const int y = (height() - content_->height()) / 2;
    content_->move(x < 1 ? 0 : x, y < 1 ? 0 : y);
}

void GlobalMessageFrame::followParent() {
    QWidget* parent = parentWidget();
    if (parent == nullptr) return;
    if (followParentSize_ && size() != parent->size()) setFixedSize(parent->size());
    if (dialog_ && !windowMode_) move(parent->pos());
}

void GlobalMessageFrame::onRefreshPosition() {
    followParent();
    positionContent();
}

bool GlobalMessageFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                                      event->type() == QEvent::WindowStateChange)) {
        onRefreshPosition();
    }
    return false;
}

void GlobalMessageFrame::refreshGeometry() {
    const QSize target = followParentSize_ && parentWidget() != nullptr ? parentWidget()->size() : size();
    setFixedSize(target + QSize(1, 1));
    QTimer::singleShot(0, this, [this, target] {
        setFixedSize(target);
        onRefreshPosition();
        update();
    });
}

void GlobalMessageFrame::onDpiChanged() {
    QHighDpiScaling::updateHighDpiScaling();
    refreshGeometry();
}

void GlobalMessageFrame::onScreenChanged(QScreen* screen) { watchScreen(screen); }

void GlobalMessageFrame::onHandleScreenAdded(QScreen*) {
    QHighDpiScaling::updateHighDpiScaling();
    refreshGeometry();
}

void GlobalMessageFrame::onPrimaryScreenChanged(QScreen*) {
    QHighDpiScaling::updateHighDpiScaling();
    refreshGeometry();
}

void GlobalMessageFrame::paintEvent(QPaintEvent*) {
    // A window-mode frame is its content's size: a veil of its own would be
    // a grey square round the content; its parent's veil dims the window.
    if (windowMode_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(themeColor(client::theme::kFillBlackAlpha77));
    const int radius = !roundCorners_ ? 0 : dialog_ ? 8 : roundedOverlay_ ? 7 : 0;
    painter.drawRoundedRect(rect(), radius, radius);
}

void GlobalMessageFrame::closeFrame() {
    emit sigCloseWindow();
    close();
}

void GlobalMessageFrame::acceptAndClose() {
    emit sigOkBtnClicked(buttonId_);
    emit sigCloseWindow();
    close();
}

void GlobalMessageFrame::setEnterKeyConfirm(bool enabled, int buttonId) {
    enterConfirms_ = enabled;
    buttonId_ = buttonId;
}

void GlobalMessageFrame::keyPressEvent(QKeyEvent* event) {
    if (!keyCloseBlocked_) {
        if (event->key() == Qt::Key_Escape) {
            closeFrame();
            return;
        }
        if (enterConfirms_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            acceptAndClose();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void GlobalMessageFrame::closeEvent(QCloseEvent* event) {
    if (keyCloseBlocked_ && QGuiApplication::queryKeyboardModifiers() == Qt::AltModifier) {
        event->ignore();
        return;
    }
    if (!dialog_) emit sigWebViewVisible(true);
    emit sigWindowDestroyed();
    QWidget::closeEvent(event);
}

void GlobalMessageFrame::showEvent(QShowEvent* event) {
    if (!dialog_) emit sigWebViewVisible(false);
    if (parentVeil_ != nullptr) {
        parentVeil_->show();
        parentVeil_->raise();
    }
    QWidget::showEvent(event);
}

void GlobalMessageFrame::hideEvent(QHideEvent* event) {
    if (parentVeil_ != nullptr) parentVeil_->hide();
    QWidget::hideEvent(event);
}

void GlobalMessageFrame::onTimer() {
    if (autoCloseTimer_ != nullptr) autoCloseTimer_->stop();
    emit sigTimeOutClose();
    emit sigCloseWindow();
    close();
}

void GlobalMessageFrame::mousePressEvent(QMouseEvent* event) {
    if (windowMode_ && event->button() == Qt::LeftButton && dragArea_.contains(event->pos())) {
        if (useSystemMove_) {
            if (windowHandle() != nullptr) windowHandle()->startSystemMove();
        } else {
            dragging_ = true;
            pressOffset_ = event->globalPos() - pos();
        }
    }
    QWidget::mousePressEvent(event);
}

void GlobalMessageFrame::mouseMoveEvent(QMouseEvent* event) {
    if (windowMode_ && dragging_ && !useSystemMove_ && !moveBlocked_) {
        const QPoint target = event->globalPos() - pressOffset_;
        // A position right at the screen origin comes from a stray event
        // rather than a drag; the frame stays where it is.
        if (target.manhattanLength() >= 4) move(target);
    }
    QWidget::mouseMoveEvent(event);
}

void GlobalMessageFrame::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !useSystemMove_) dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

}  // namespace ui_kit
