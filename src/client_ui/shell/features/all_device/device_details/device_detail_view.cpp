#include "client_ui/shell/features/all_device/device_details/device_detail_view.h"

#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/boxes/input_message_box.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/scroll_widgets.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log_line.h"

namespace client_ui::all_device {
namespace {

constexpr int kWidth = 640;
constexpr int kHeaderHeight = 48;
constexpr int kFooterHeight = 80;

}  // namespace

DeviceDetailView::DeviceDetailView(const QString& deviceId, const QString& deviceName, bool removeAble, QWidget* parent)
    : ui_kit::ModalContentBase(parent), deviceId_(deviceId), deviceName_(deviceName), removeAble_(removeAble) {
    setObjectName(QStringLiteral("DeviceDetailView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedSize(kWidth, kHeaderHeight);
    auto* title = new ui_kit::ThemedLabel(ui_text::kComputerDetails, header);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setTextPixelSize(24);
    title->setFontWeight(700);
    title->setGeometry(24, 0, 448, 36);
    layout->addWidget(header);

    scrollArea_ = new ui_kit::VerticalScrollArea(false, this);
    scrollArea_->setFixedSize(kWidth, DeviceDetailScene::kHeight);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setStyleSheet(QStringLiteral("background:transparent;"));
    scene_ = new DeviceDetailScene(scrollArea_);
    scrollArea_->setWidget(scene_);
    connect(scene_, &DeviceDetailScene::sigRenameDevice, this, &DeviceDetailView::sigRenameDeviceRequested,
            Qt::QueuedConnection);
    connect(scrollArea_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &DeviceDetailView::onScrollAreaValueChanged);
    layout->addWidget(scrollArea_);

    auto* footer = new QWidget(this);
    footer->setFixedSize(kWidth, kFooterHeight);
    remove_ = new ui_kit::TextPushButton(footer);
    remove_->setObjectName(QStringLiteral("removeBtn"));
    remove_->setButtonType(ui_kit::TextPushButton::kSecondary);
    remove_->setTextPixelSize(14);
    remove_->setFocusPolicy(Qt::StrongFocus);
    remove_->setCursor(Qt::PointingHandCursor);
    remove_->setText(ui_text::kRemoveDevice);
    remove_->setGeometry(470, 24, 146, 32);
    remove_->setEnabled(removeAble_);
    remove_->hide();
    connect(remove_, &QPushButton::clicked, this, &DeviceDetailView::sigRemoveDeviceRequested);
    layout->addWidget(footer);
    setFixedSize(kWidth, kHeaderHeight + DeviceDetailScene::kHeight + kFooterHeight);

    // Announced once construction is over (the presenter then asks for the
    // details); nothing comes from a dialog already gone.
    QTimer::singleShot(0, this, [this] { Q_EMIT sigDetailShown(deviceId_); });
    shared::reporting::reportPageView("newUI_device_info");
}

void DeviceDetailView::setDetailInfo(const QString& deviceId, const QString& deviceName, const DetailRows& rows) {
    if (deviceId != deviceId_) return;
    deviceName_ = deviceName;
    scene_->setDetailInfo(deviceName, rows);
    contentOverflows_ = scene_->height() > scrollArea_->height();
    remove_->show();
    update();
    ORVO_LOG_INFO("Client.Devices") << "device_detail_info result=shown rows=" << rows.size();
}

void DeviceDetailView::updateDeviceInfo(const QString& deviceId, const QString& deviceName, bool removeAble) {
    if (deviceId != deviceId_) return;
    removeAble_ = removeAble;
    remove_->setEnabled(removeAble);
    if (deviceName == deviceName_) return;
    ORVO_LOG_INFO("Client.Devices") << "device_detail_name updated";
    setDeviceName(deviceName);
}

void DeviceDetailView::setDeviceName(const QString& deviceName) {
    deviceName_ = deviceName;
    scene_->setDeviceName(deviceName);
}

void DeviceDetailView::showRenameInput(const QString& deviceName) {
    auto* box = new ui_kit::InputMessageBox(this);
    connect(box, &ui_kit::InputMessageBox::sigInputedText, this, &DeviceDetailView::sigRenameDeviceConfirmed,
            Qt::QueuedConnection);
    connect(box, &ui_kit::InputMessageBox::sigCloseWindow, this, [this] { ui_kit::closeBoxInModalFrame(this); });
    box->setup(ui_text::kRename2, deviceName, kMaxNameLength, ui_text::kSave2);
    ui_kit::showBoxInModalFrame(this, box, false, 0);
    ORVO_LOG_INFO("Client.Devices") << "device_detail_rename result=asked";
}

void DeviceDetailView::showRemoveConfirm() {
    auto* box = new ui_kit::CommandMessageBox(this);
    connect(box, &ui_kit::CommandMessageBox::sigConfirmClicked, this, &DeviceDetailView::sigRemoveDeviceConfirmed);
    connect(box, &ui_kit::CommandMessageBox::sigCloseWindow, this, [this] { ui_kit::closeBoxInModalFrame(this); });
    box->setMessage(ui_text::kRemoveDevice, ui_text::kAfterDeletionTheDeviceWillBeUnbound, ui_text::kConfirmDeletion,
                    400);
    ui_kit::showBoxInModalFrame(this, box, false, 0);
    ORVO_LOG_INFO("Client.Devices") << "device_detail_remove result=asked";
}

void DeviceDetailView::showOperationFailed() {
    auto* box = new ui_kit::ErrorMessageBox(this);
    connect(box, &ui_kit::ErrorMessageBox::sigCloseWindow, this, [this] { ui_kit::closeBoxInModalFrame(this); });
    ui_kit::showBoxInModalFrame(this, box, false, 0);
}

void DeviceDetailView::showOperationFailedLater() {
    QTimer::singleShot(0, this, [this] { showOperationFailed(); });
}

void DeviceDetailView::onScrollAreaValueChanged(int value) {
    showTopLine_ = true;
    showBottomLine_ = true;
    if (value == 0) {
        showTopLine_ = false;
    } else if (value == scrollArea_->verticalScrollBar()->maximum()) {
        showBottomLine_ = false;
    }
    update();
}

void DeviceDetailView::paintEvent(QPaintEvent* event) {
    ui_kit::ModalContentBase::paintEvent(event);
    if (!showsTopLine() && !showsBottomLine()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(ui_kit::themeColor(client::theme::ThemeColorToken::kBorderBlackAlpha20));
    // Just outside the scroll area (which paints over its own rows), on
    // the pixel row's middle so the antialiased line stays one row.
    const int top = scrollArea_->geometry().top() - 1;
    if (showsTopLine()) painter.drawLine(QPointF(0, top + 0.5), QPointF(width(), top + 0.5));
    const int bottom = scrollArea_->geometry().bottom() + 1;
    if (showsBottomLine()) painter.drawLine(QPointF(0, bottom + 0.5), QPointF(width(), bottom + 0.5));
}

}  // namespace client_ui::all_device
