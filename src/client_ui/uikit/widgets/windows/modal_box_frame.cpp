#include "client_ui/uikit/widgets/windows/modal_box_frame.h"

#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "utils/log/log_line.h"

#include <QPainter>
#include <QVBoxLayout>

namespace ui_kit {

using namespace client::theme;

namespace {

constexpr char kTag[] = "Client.UIKit";
constexpr NineSliceSpec kModalShadow{":/uikit/common_modal_bk@4x.png", 392, 104, 32, true, kFillWindowPanel, 96};
constexpr NineSliceSpec kModalRoundShadow{":/uikit/common_modal_round_bk@4x.png", 392, 104, 32, true, kFillWindowPanel};
constexpr NineSliceSpec kBoxShadow{":/remote_boot/common_box_bk@2x.png", 140, 48, 0, false, kFillWindowPanel, 40, 8};

}  // namespace

ModalContentBase::ModalContentBase(QWidget* parent) : QWidget(parent) {}
bool ModalContentBase::needsCloseConfirmation() const { return false; }
void ModalContentBase::onBackRequested() {}
void ModalContentBase::onCloseConfirmed() {}
void ModalContentBase::closeConfirmationTexts(QString&, QString&, QString&) {}

ModalBoxFrame::ModalBoxFrame(QWidget* parent) : MessageContentWidget(parent) {}

void ModalBoxFrame::setContent(ModalContentBase* content) {
    contentSize_ = content->size();
    if (titleBar_ == nullptr) {
        titleBar_ = new QWidget(this);
        titleBar_->setWindowFlags(titleBar_->windowFlags() | Qt::FramelessWindowHint);
        titleBar_->setAttribute(Qt::WA_TranslucentBackground);
        titleBar_->setFixedSize(contentSize_.width(), 44);
        titleBar_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        backButton_ = new SvgPushButton(titleBar_);
        backButton_->setFixedSize(44, 40);
        backButton_->setIconPrefix(QStringLiteral("remote_boot/model_window_back"));
        backButton_->move(4, 4);
        backButton_->hide();
        connect(backButton_, &SvgPushButton::btnClicked, this, &ModalBoxFrame::onBack);
        closeButton_ = new SvgPushButton(titleBar_);
        closeButton_->setFixedSize(32, 32);
        closeButton_->setIconPrefix(QStringLiteral("device/devicelist/add_dev_close"));
        closeButton_->move(contentSize_.width() - 38, 6);
        connect(closeButton_, &SvgPushButton::btnClicked, this, &ModalBoxFrame::onClose);
    }
    content_ = content;
    content->setParent(this);
    connect(content, &ModalContentBase::sigBackBtnVisible, this, &ModalBoxFrame::setBackBtnVisible);
    setFixedSize(contentSize_.width() + 192, contentSize_.height() + 236);
    contentSize_.rheight() += 44;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(96, 96, 96, 96);
    layout->setSpacing(0);
    layout->addWidget(titleBar_);
    layout->addWidget(content);
    background_ = makeNineSliceBackground(roundCorners_ ? kModalRoundShadow : kModalShadow, size(),
                                          window()->devicePixelRatioF());
}

QRect ModalBoxFrame::dragArea() const { return QRect(96, 96, width() - 192, 44); }

QPoint ModalBoxFrame::centeredPositionIn(int width, int height) const {
    return QPoint((width - this->width() + 192) / 2 - 96, (height - this->height() + 192) / 2 - 96);
}

void ModalBoxFrame::setBackBtnVisible(bool visible) {
    if (backButton_ != nullptr) backButton_->setVisible(visible);
}

void ModalBoxFrame::onClose() {
    if (content_ == nullptr || !content_->needsCloseConfirmation()) {
        emit sigCloseWindow();
        return;
    }
    emit sigBlockMove(true);
    QString title;
    QString text;
    QString confirm;
    content_->closeConfirmationTexts(title, text, confirm);
    auto* quit =
        new QuitQuestionBox(title, text, confirm, QRect(96, 96, contentSize_.width(), contentSize_.height()), this);
    quit->setRoundCorners(roundCorners_);
    connect(quit, &QuitQuestionBox::sigCloseWindow, this, &ModalBoxFrame::onQuitQuestionBoxClose, Qt::QueuedConnection);
    connect(quit, &QuitQuestionBox::sigConfirmClicked, this, &ModalBoxFrame::onConfirmQuitWindow, Qt::QueuedConnection);
    quit->move(96, 96);
    quit->show();
}

void ModalBoxFrame::onBack() {
    if (content_ != nullptr) content_->onBackRequested();
}

void ModalBoxFrame::onQuitQuestionBoxClose() { emit sigBlockMove(false); }

void ModalBoxFrame::onConfirmQuitWindow() {
    if (content_ != nullptr) content_->onCloseConfirmed();
    emit sigCloseWindow();
}

void ModalBoxFrame::onMessageOkClicked(int) {}

void ModalBoxFrame::showMessageBox(QWidget* box, bool enterConfirms, int buttonId) {
    closeMessageBox();
    auto* frame = new GlobalMessageFrame(false, false, contentSize_, this);
    messageFrame_ = frame;
    frame->setRoundedOverlay(true);
    if (enterConfirms) {
        frame->setEnterKeyConfirm(true, buttonId);
        connect(frame, &GlobalMessageFrame::sigOkBtnClicked, this, &ModalBoxFrame::onMessageOkClicked);
    }
    connect(this, &ModalBoxFrame::sigWindowMoved, frame, &GlobalMessageFrame::onRefreshPosition, Qt::QueuedConnection);
    frame->move(96, 96);
    frame->setContentWidget(box, true, false);
}

void ModalBoxFrame::closeMessageBox() {
    if (messageFrame_ != nullptr) messageFrame_->close();
    messageFrame_.clear();
}

void ModalBoxFrame::moveEvent(QMoveEvent* event) {
    emit sigWindowMoved();
    QWidget::moveEvent(event);
}

void ModalBoxFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(rect(), background_);
}

ModalBoxFrameWithoutTitle::ModalBoxFrameWithoutTitle(QWidget* parent) : MessageContentWidget(parent) {}

void ModalBoxFrameWithoutTitle::setContent(QWidget* content) {
    content_ = content;
    content->setParent(this);
    setFixedSize(content->width() + 80, content->height() + 80);
    if (auto* modal = qobject_cast<ModalContentBase*>(content)) {
        connect(modal, &ModalContentBase::sigCloseWindow, this, &ModalBoxFrameWithoutTitle::onClose);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(0);
    layout->addWidget(content);
    background_ = makeNineSliceBackground(kBoxShadow, size(), window()->devicePixelRatioF());
}

QRect ModalBoxFrameWithoutTitle::dragArea() const { return QRect(40, 40, width() - 80, 48); }

void ModalBoxFrameWithoutTitle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(rect(), background_);
}

QuitQuestionBox::QuitQuestionBox(const QString& title, const QString& content, const QString& confirmText,
                                 const QRect& geometry, QWidget* parent)
    : QWidget(parent) {
    setGeometry(geometry);
    auto* box = new CommandMessageBox(nullptr);
    box->setLoadingOnConfirm(false);
    box->setMessage(title, content, confirmText, 400);
    auto* wrapper = new CommonContentBox(box->size(), this);
    wrapper->setContentWidget(box, 80);
    wrapper->move((width() - wrapper->width()) / 2, (height() - wrapper->height()) / 2);
    connect(box, &CommandMessageBox::sigCloseWindow, this, &QuitQuestionBox::onCancelClicked);
    connect(box, &CommandMessageBox::sigConfirmClicked, this, &QuitQuestionBox::onConfirmClicked);
    setAttribute(Qt::WA_DeleteOnClose);
}

void QuitQuestionBox::onCancelClicked() {
    emit sigCloseWindow();
    close();
}

void QuitQuestionBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(themeColor(kFillBlackAlpha77));
    const int radius = roundCorners_ ? 7 : 0;
    painter.drawRoundedRect(rect(), radius, radius);
}

void showBoxInModalFrame(QObject* content, QWidget* box, bool enterConfirms, int buttonId) {
    auto* frame = content != nullptr ? qobject_cast<ModalBoxFrame*>(content->parent()) : nullptr;
    if (frame == nullptr) {
        static bool logged = false;
        if (!logged) ORVO_LOG_WARN(kTag) << "modal_box_event result=ignored reason=frame_destroyed";
        logged = true;
        return;
    }
    auto* wrapper = new CommonContentBox(box->size());
    wrapper->setContentWidget(box, 80);
    frame->showMessageBox(wrapper, enterConfirms, buttonId);
}

void closeBoxInModalFrame(QObject* content) {
    auto* frame = content != nullptr ? qobject_cast<ModalBoxFrame*>(content->parent()) : nullptr;
    if (frame == nullptr) {
        static bool logged = false;
        if (!logged) ORVO_LOG_WARN(kTag) << "modal_box_event result=ignored reason=frame_destroyed";
        logged = true;
        return;
    }
    frame->closeMessageBox();
}

}  // namespace ui_kit
