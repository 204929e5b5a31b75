/*
 * Draws one row and turns its clicks into signals that carry the device's id; it starts no
 * connection and changes no stored data itself. The connect button emits directly, while the edit
 * button first opens a menu whose choice leads to onEditClicked() or onDeleteClicked(). The values
 * given to the constructor stay fixed, so a changed device needs a new row. The spinner state
 * comes from outside through setConnecting().
 */
#include "client_ui/shell/features/favorite_device/favorite_device_item.h"

#include <QAction>
#include <QPainter>
#include <QPointer>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/menu/custom_menu.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/image_render.h"
#include "client_ui/uikit/utils/resource_registration.h"
#include "client_ui/uikit/utils/text_metrics.h"
#include "utils/log/log_line.h"

UI_KIT_DECLARE_RESOURCES(favorite_device);

namespace client_ui::favorite_device {
namespace {

constexpr const char* kTag = "Client.Favorite";

}  // namespace

FavoriteDeviceItem::FavoriteDeviceItem(const QString& assistId, const QString& code, const QString& name,
                                       QWidget* parent)
    : QWidget(parent), assistId_(assistId), code_(code), name_(name) {
    // Registered ahead of the icon and picture lookups below.
    UI_KIT_REGISTER_RESOURCES(favorite_device);
    setObjectName(QStringLiteral("FavoriteDeviceItemClass"));
    setFixedSize(600, 56);
    auto* icon = new ui_kit::SvgLabel(this);
    icon->setObjectName(QStringLiteral("platfomIconLabel"));
    icon->setGeometry(16, 12, 32, 32);
    icon->setSvg(QStringLiteral("device/devicelist/win_online_32"));
    icon->setContextMenuPolicy(Qt::NoContextMenu);
    nameLabel_ = new ui_kit::SingleLineOpticallyAlignedLabel(this);
    nameLabel_->setObjectName(QStringLiteral("deviceNameLabel"));
    nameLabel_->setGeometry(60, 12, 386, 32);
    nameLabel_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    nameLabel_->setContextMenuPolicy(Qt::NoContextMenu);
    // Note names are typed by people: never rich text.
    nameLabel_->setTextFormat(Qt::PlainText);
    // The text is cut to the label's width of 386 as measured with this 14 px font. The label
    // therefore holds the shortened form, while name_ keeps the full one.
    QFont font = nameLabel_->font();
    font.setPixelSize(14);
    font.setWeight(QFont::Normal);
    nameLabel_->setText(ui_kit::elideText(name.isEmpty() ? assistId : name, 386, font, Qt::ElideRight));
    edit_ = new ui_kit::SvgPushButton(this);
    edit_->setObjectName(QStringLiteral("editBtn"));
    edit_->setGeometry(558, 12, 32, 32);
    edit_->setIconPrefix(QStringLiteral("device/devicelist/favorite_edit"), true);
    edit_->setContextMenuPolicy(Qt::NoContextMenu);
    connect_ = new ui_kit::TextPushButton(this);
    connect_->setObjectName(QStringLiteral("connectBtn"));
    connect_->setGeometry(478, 14, 68, 28);
    connect_->setButtonType(ui_kit::TextPushButton::kSecondary);
    connect_->setText(ui_text::kConnect);
    connect_->setFocusPolicy(Qt::NoFocus);
    connect_->setContextMenuPolicy(Qt::NoContextMenu);
    loading_ = new QWidget(this);
    loading_->setObjectName(QStringLiteral("loadingWidget"));
    loading_->setAttribute(Qt::WA_StyledBackground);
    // Same rectangle as the connect button, so swapping the two moves nothing in the row.
    loading_->setGeometry(478, 14, 68, 28);
    loading_->setStyleSheet(QStringLiteral("QWidget#loadingWidget { background-color: %1; border: 1px solid %2; "
                                           "border-radius: 4px; }")
                                .arg(ui_kit::themeColorCss(client::theme::kFillGray218Alpha77),
                                     ui_kit::themeColorCss(client::theme::kBorderBlackAlpha24)));
    spinner_ = new ui_kit::SpinIconWidget(loading_);
    spinner_->setObjectName(QStringLiteral("spinIconWidget"));
    // Centred in the 68 by 28 area: (68 - 20) / 2 = 24 and (28 - 20) / 2 = 4.
    spinner_->setGeometry(24, 4, 20, 20);
    spinner_->setFixedSize(20, 20);
    spinner_->setImageName(QStringLiteral("device/devicelist/favorite_loading"));
    spinner_->setSpinning(false);
    loading_->hide();
    connect(connect_, &QPushButton::clicked, this, &FavoriteDeviceItem::onConnectClicked);
    connect(edit_, &ui_kit::SvgPushButton::btnClicked, this, &FavoriteDeviceItem::onEditBtnClicked);
    // Rendered once, which is enough because the row has a fixed size; paintEvent() then just
    // draws the pixmap.
    background_ = ui_kit::renderSvgPixmapForWidget(QStringLiteral(":/device/alldevice/dev_item_bk_normal.svg"), size(),
                                                   this);
    setObjectName(QStringLiteral("FavoriteDeviceItem"));
}

// Returns what the label holds, which may be elided or be the id; use name() for the stored name.
QString FavoriteDeviceItem::shownName() const { return nameLabel_->text(); }

// Hiding the button also keeps a second attempt from being clicked on this row while one runs. The
// edit button stays usable.
void FavoriteDeviceItem::setConnecting(bool on) {
    connect_->setVisible(!on);
    loading_->setVisible(on);
    spinner_->setSpinning(on);
}

// isHidden() reads the widget's own flag. isVisible() would also be false whenever a parent is
// hidden, so a connecting row on a hidden page would look idle.
bool FavoriteDeviceItem::isConnecting() const { return !loading_->isHidden(); }

// The spinner is not started here; it appears when the owner answers with setConnecting(true).
void FavoriteDeviceItem::onConnectClicked() {
    ORVO_LOG_INFO(kTag) << "Start remote assist";
    Q_EMIT sigConnectRequested(assistId_);
}

// Opens the menu at the button's lower left corner: a button at global (900, 300), 32 px high,
// puts it at (900, 332).
void FavoriteDeviceItem::onEditBtnClicked() {
    const QPoint at = edit_->mapToGlobal(QPoint(0, 0)) + QPoint(0, edit_->height());
    auto* menu = new ui_kit::CustomMenu(true, false, false, this, devicePixelRatioF());
    menu->setObjectName(QStringLiteral("favoriteItemMenu"));
    const double ratio = devicePixelRatioF();
    // Captures by reference, which holds because it is called just below, before this function
    // returns. The data string, not the translated text, identifies the action later.
    auto addAction = [&](const QString& text, const char* icon, const char* data) {
        QAction* action = menu->addAction(
            QIcon(ui_kit::renderSvgPixmap(QLatin1String(icon), QSize(20, 20), ratio)), text);
        action->setData(QLatin1String(data));
    };
    addAction(ui_text::kEdit, ":/device/devicelist/favorite_edit.svg", "edit_device");
    addAction(ui_text::kRemoveDevice3, ":/device/devicelist/favorite_delete.svg", "delete_device");
    // Whatever is not "edit_device" counts as a removal, so a further menu entry needs its own
    // branch here or it would ask to delete the device.
    connect(menu, &QMenu::triggered, this, [this](QAction* action) {
        if (action->data().toString() == QLatin1String("edit_device")) {
            onEditClicked();
        } else {
            onDeleteClicked();
        }
    });
    // A refresh of the list while the menu runs its own event loop deletes
    // this item, and the menu with it.
    const QPointer<FavoriteDeviceItem> self(this);
    menu->exec(at);
    // A null self means the menu was destroyed with the row and must not be touched. Otherwise it
    // is deleted here, or every opening would leave one more menu as a child of the row.
    if (self) menu->deleteLater();
}

// Just asks; the row remains until the scene is given a new list.
void FavoriteDeviceItem::onDeleteClicked() {
    ORVO_LOG_INFO(kTag) << "favorite_device_delete requested";
    Q_EMIT sigDeleteRequested(assistId_);
}

// Passes the stored values rather than the label's text, so the form starts from the full name and
// from an empty one where the row shows the id.
void FavoriteDeviceItem::onEditClicked() { Q_EMIT sigEditRequested(assistId_, code_, name_); }

void FavoriteDeviceItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::NoBrush);
    // Without a rendered picture the row is left without a background; its widgets still show.
    if (!background_.isNull()) painter.drawPixmap(rect(), background_);
}

}  // namespace client_ui::favorite_device
