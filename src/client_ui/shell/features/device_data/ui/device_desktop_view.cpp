#include "client_ui/shell/features/device_data/ui/device_desktop_view.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStandardPaths>
#include <QVariant>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/device_data/ui/desktop_image_loader.h"
#include "client_ui/shell/features/all_device/main_window_delegate.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::device_data {
namespace {

using client::theme::ThemeColorToken;
using client_core::my_device::DeviceConnectionState;

constexpr QRect kCard(40, 100, 600, 360);

QLabel* plainLabel(int pixelSize, bool bold, ThemeColorToken colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ui_kit::themeColor(colour));
    label->setPalette(palette);
    return label;
}

}  // namespace

DeviceDesktopView::DeviceDesktopView(QWidget* parent) : home::ContentBaseView(home::kDeviceContent, parent) {
    setObjectName(QStringLiteral("DeviceDesktopView"));
    name_ = plainLabel(20, true, ThemeColorToken::kTextPrimary, this);
    name_->setObjectName(QStringLiteral("deviceNameLabel"));
    name_->setGeometry(40, 24, 600, 30);
    state_ = plainLabel(13, false, ThemeColorToken::kTextBlackAlpha153, this);
    state_->setObjectName(QStringLiteral("deviceStateLabel"));
    state_->setGeometry(40, 58, 600, 20);
    connect_ = new QPushButton(ui_text::kConnectDesktop, this);
    connect_->setObjectName(QStringLiteral("connectDesktopBtn"));
    connect_->setCursor(Qt::PointingHandCursor);
    connect_->setGeometry(kCard.center().x() - 70, kCard.center().y() - 20, 140, 40);
    connect_->setStyleSheet(QStringLiteral("QPushButton{border:none;border-radius:8px;font-size:14px;"
                                           "background:@ThemeColor(kFillBrand);color:@ThemeColor(kTextInversePrimary);}"
                                           "QPushButton:disabled{background:@ThemeColor(kFillBlackAlpha25);}"));
    QObject::connect(connect_, &QPushButton::clicked, this, [this] {
        Q_EMIT desktopRequested(deviceId_);
        if (auto* delegate = home::mainWindowDelegate()) delegate->startDesktopControl(deviceId_.toStdString());
    });
}

bool DeviceDesktopView::loadDevice(const client_core::my_device::DeviceSnapshot& snapshot) {
    if (snapshot.deviceId.empty()) return false;
    deviceId_ = QString::fromStdString(snapshot.deviceId);
    const QString name = QString::fromStdWString(snapshot.alias);
    name_->setText(name_->fontMetrics().elidedText(name, Qt::ElideRight, name_->width()));
    name_->setProperty("fullText", name);
    online_ = snapshot.connectionState != DeviceConnectionState::Offline;
    if (!online_) {
        state_->setText(ui_text::kOffline);
    } else if (snapshot.controlledByThisDevice || snapshot.connectionState == DeviceConnectionState::ControlledByThisDevice) {
        state_->setText(ui_text::kConnected);
    } else if (snapshot.controlledByOthers) {
        state_->setText(ui_text::kUnderRemoteAccess);
    } else {
        state_->setText(ui_text::kOnline);
    }
    const bool controllable = snapshot.controllable && snapshot.controlledSupport;
    connect_->setEnabled(online_ && controllable);
    if (!controllable) connect_->setToolTip(ui_text::kThisDeviceDoesNotAllowBeingControlled);
    if (!snapshot.wallpaperUrl.empty()) {
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/desktop");
        auto* loader = new DesktopImageLoader(cache, this);
        QObject::connect(loader, &DesktopImageLoader::loaded, this, [this](const QImage& image) {
            desktop_ = image;
            update();
        });
        loader->load(QString::fromStdString(snapshot.wallpaperUrl));
    }
    update();
    return true;
}

QString DeviceDesktopView::shownName() const { return name_->property("fullText").toString(); }
QString DeviceDesktopView::shownState() const { return state_->text(); }

void DeviceDesktopView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(kCard), 12, 12);
    painter.fillPath(card, ui_kit::themeColor(online_ ? ThemeColorToken::kFillPaleBlue : ThemeColorToken::kFillBlackAlpha10));
    if (!desktop_.isNull()) {
        painter.save();
        painter.setClipPath(card);
        const QImage scaled = desktop_.scaled(kCard.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        painter.drawImage(kCard.topLeft(), scaled, QRect(QPoint((scaled.width() - kCard.width()) / 2,
                                                               (scaled.height() - kCard.height()) / 2),
                                                        kCard.size()));
        painter.restore();
    }
    painter.setPen(ui_kit::themeColor(ThemeColorToken::kBorderBlackAlpha15));
    painter.drawPath(card);
}

}  // namespace client_ui::device_data
