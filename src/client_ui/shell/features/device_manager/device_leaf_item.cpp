#include "client_ui/shell/features/device_manager/device_leaf_item.h"

#include <QLabel>
#include <QTextDocument>

#include "client_ui/shell/features/device_manager/app_setting_rotate_icon_widget.h"
#include "client_ui/shell/features/home/utils/home_utils.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/resource_registration.h"

UI_KIT_DECLARE_RESOURCES(device_manager);

namespace client_ui::device_manager {
namespace {

using client::theme::ThemeColorToken;

constexpr int kIconSize = 20;
constexpr int kNameWidth = 124;
constexpr int kSettingsNameWidth = 156;

bool inSession(int status) { return status == 0 || status == 2 || status == 4 || status == 5 || status == 6; }

ui_kit::SvgLabel* rowIcon(QWidget* parent, const char* name, const QRect& geometry) {
    auto* icon = new ui_kit::SvgLabel(parent);
    icon->setObjectName(QLatin1String(name));
    icon->setGeometry(geometry);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    return icon;
}

}  // namespace

DeviceLeafItem::DeviceLeafItem(Kind kind, const QString& id, QWidget* parent)
    : PanelLeafItem(parent), kind_(kind), id_(id) {
    UI_KIT_REGISTER_RESOURCES(device_manager);
    setObjectName(QStringLiteral("DeviceLeafItem"));
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("textLabel"));
    title_->setTextFormat(Qt::PlainText);
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    title_->setGeometry(kind == Kind::Settings ? QRect(44, 8, kSettingsNameWidth, 20) : QRect(74, 8, kNameWidth, 20));
    QFont font = title_->font();
    font.setPixelSize(14);
    font.setWeight(QFont::Normal);
    title_->setFont(font);
    if (kind == Kind::Device || kind == Kind::AllDevices) {
        onlineDot_ = rowIcon(this, "onlineIcon", {26, 14, 8, 8});
        onlineDot_->setSvg(QStringLiteral("device/devicelist/online_point"));
        onlineDot_->setVisible(kind == Kind::Device);
        platformIcon_ = rowIcon(this, "stateIcon", {42, 8, kIconSize, kIconSize});
        sessionBadge_ = rowIcon(this, "controlledIcon", {202, 10, 26, 16});
        sessionBadge_->hide();
        setDevice(kStatusIdle, false, kind == Kind::AllDevices ? 1 : 0);
    } else if (kind == Kind::RemoteAssistStart || kind == Kind::RemoteAssistFavorite) {
        platformIcon_ = rowIcon(this, "stateIcon", {42, 8, kIconSize, kIconSize});
        platformIcon_->setSvg(kind == Kind::RemoteAssistStart
                                  ? QStringLiteral("device/devicelist/start_remote_assistant")
                                  : QStringLiteral("device/devicelist/device_favorites"));
    } else {
        gear_ = new AppSettingRotateIconWidget(this);
        gear_->setObjectName(QStringLiteral("iconLabel"));
        gear_->setAttribute(Qt::WA_TransparentForMouseEvents);
        gear_->move(16, 8);
        gear_->setIcon(QSize(kIconSize, kIconSize), QStringLiteral("device/devicelist/setting"));
    }
    connect(this, &ui_kit::AnimationLeafItem::sigStatusChanged, this, &DeviceLeafItem::onStatusChanged);
    applyInk();
}

void DeviceLeafItem::setTitle(const QString& title) {
    // Long names are elided so the row keeps its width; the tooltip holds
    // the whole name (plain text as well).
    title_->setText(title_->fontMetrics().elidedText(title, Qt::ElideRight, title_->width()));
    title_->setProperty("fullText", title);
    setToolTip(Qt::convertFromPlainText(title));
}

QString DeviceLeafItem::title() const { return title_->property("fullText").toString(); }

void DeviceLeafItem::setDevice(int status, bool secondScreen, int platform) {
    if (!onlineDot_) return;
    // The badge follows a change of state; a second screen alone keeps the
    // badge the session started with.
    const bool first = platformIcon_->paths().isEmpty();
    if (first || status != status_) {
        status_ = status;
        showSessionBadge(secondScreen);
    }
    const bool online = status_ != kStatusOffline;
    platformIcon_->changeSvg(kind_ == Kind::AllDevices ? QStringLiteral("device/devicelist/all_device_20")
                                                       : home::devicePlatformIconPath(platform, online, kIconSize));
    onlineDot_->setVisible(online && kind_ == Kind::Device);
    applyInk();
}

void DeviceLeafItem::showSessionBadge(bool secondScreen) {
    sessionBadge_->setVisible(kind_ == Kind::Device && inSession(status_));
    if (secondScreen) {
        sessionBadge_->changeSvg(QStringLiteral("device/devicelist/controlled_second_screen_cnt_1"));
        sessionBadge_->setGeometry(200, 10, 30, 16);
    } else {
        sessionBadge_->changeSvg(QStringLiteral("device/devicelist/controlled_cnt_1"));
        sessionBadge_->setGeometry(202, 10, 26, 16);
    }
}

void DeviceLeafItem::setSelectedLook(bool selected) {
    setSelected(selected);
    setStripMode(selected ? kStripArriving : kNoStrip);
    setStripLength(0);
}

void DeviceLeafItem::onStatusChanged(int mouseStatus) {
    mouseStatus_ = mouseStatus;
    applyInk();
}

void DeviceLeafItem::applyInk() {
    const bool device = kind_ == Kind::Device || kind_ == Kind::AllDevices;
    ThemeColorToken ink = ThemeColorToken::kTextBlackAlpha230;
    if (device && mouseStatus_ == ui_kit::kMousePressed) {
        ink = ThemeColorToken::kTextBlackAlpha115;
    } else if (device && status_ == kStatusOffline) {
        ink = ThemeColorToken::kTextBlackAlpha154;
    }
    QPalette palette = title_->palette();
    palette.setColor(QPalette::WindowText, ui_kit::themeColor(ink));
    title_->setPalette(palette);
}

bool DeviceLeafItem::onItemClicked() {
    if (gear_) gear_->startRotation();
    return PanelLeafItem::onItemClicked();
}

}  // namespace client_ui::device_manager
