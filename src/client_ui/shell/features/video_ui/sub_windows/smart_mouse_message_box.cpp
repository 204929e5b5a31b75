#include "client_ui/shell/features/video_ui/sub_windows/smart_mouse_message_box.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "client_core/config/config_store.h"
#include "client_core/config/user_device_preference_store.h"
#include "client_core/main/client_core.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/video_ui_resources.h"
#include "client_ui/shell/support/common/text_measure.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/buttons/toggle_switch.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/screen_utils.h"
#include "utils/log/log_line.h"

namespace client_ui::video_ui {
namespace {

constexpr const char* kTag = "Client.Control";
constexpr int kCorner = 130;

client_core::config::ConfigStore* configStore() {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    return core ? core->configStore() : nullptr;
}

QString translate(const char* text) { return QCoreApplication::translate("SmartMouseMessageBoxClass", text); }

}  // namespace

void SmartMouseMessageBoxUi::setupUi(QWidget* box) {
    if (box->objectName().isEmpty()) box->setObjectName(QStringLiteral("SmartMouseMessageBoxClass"));
    box->resize(580, 402);
    titleLabel = new ui_kit::ThemedLabel(box);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setGeometry(110, 106, 440, 20);
    ui_kit::applyLabelTextStyle(titleLabel, client::theme::kTextDeepPrimary, 14, 400);
    contentLabel = new ui_kit::ThemedLabel(box);
    contentLabel->setObjectName(QStringLiteral("contentLabel"));
    contentLabel->setGeometry(171, 156, 256, 40);
    ui_kit::applyLabelTextStyle(contentLabel, client::theme::kTextDeepPrimary, 12, 400);
    contentLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    contentLabel->setWordWrap(true);
    iconLabel = new ui_kit::SvgLabel(box);
    iconLabel->setObjectName(QStringLiteral("iconLabel"));
    iconLabel->setGeometry(124, 156, 35, 36);
    contentBg = new QWidget(box);
    contentBg->setObjectName(QStringLiteral("contentBg"));
    contentBg->setGeometry(100, 132, 380, 124);
    contentBg->setStyleSheet(ui_kit::resolveThemeColorTokens(QStringLiteral("color:@ThemeColor(kTextInversePrimary)")));
    okBtn = new ui_kit::TextPushButton(box);
    okBtn->setObjectName(QStringLiteral("okBtn"));
    okBtn->setGeometry(387, 268, 80, 23);
    miniBtn = new ui_kit::SvgPushButton(box);
    miniBtn->setObjectName(QStringLiteral("miniBtn"));
    miniBtn->setGeometry(400, 100, 40, 32);
    closeBtn = new ui_kit::SvgPushButton(box);
    closeBtn->setObjectName(QStringLiteral("closeBtn"));
    closeBtn->setGeometry(440, 100, 40, 32);
    checkBox = new ui_kit::IconTextCheckButton(box);
    checkBox->setObjectName(QStringLiteral("checkBox"));
    checkBox->setGeometry(171, 208, 280, 24);
    titleLabel->raise();
    contentBg->raise();
    iconLabel->raise();
    contentLabel->raise();
    okBtn->raise();
    miniBtn->raise();
    closeBtn->raise();
    checkBox->raise();
    box->setWindowTitle(translate("BlockWin7ControlBox"));
    titleLabel->setText(translate("TextLabel"));
    contentLabel->setText(translate("TextLabel"));
    okBtn->setText(translate("OK"));
}

SmartMouseMessageBox::SmartMouseMessageBox(const QString& deviceId, const QString& settingKey, const QString& iconName,
                                           const QString& title, const QString& content, const QString& okText,
                                           QWidget* parent)
    : QWidget(parent),
      ui_(new SmartMouseMessageBoxUi),
      deviceId_(deviceId),
      settingKey_(settingKey),
      iconName_(iconName) {
    registerVideoUiResources();
    setWindowFlags(windowFlags() | Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    ui_->setupUi(this);
    ui_->contentBg->setStyleSheet(
        ui_kit::resolveThemeColorTokens(QStringLiteral("background-color:@ThemeColor(kFillSolidWhite)")));
    ui_->iconLabel->setSvg(iconName_, false, QMargins());
    ui_->miniBtn->setIconPrefix(QStringLiteral("common/message_box/message_box_mini"));
    ui_->closeBtn->setIconPrefix(QStringLiteral("common/message_box/message_box_close"));
    ui_->titleLabel->setTextFormat(Qt::PlainText);
    ui_->titleLabel->setText(client_ui::common::elideTextForFont(title, 440, 14, Qt::ElideRight, QFont::Normal));
    ui_->titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui_->contentLabel->setText(content);
    ui_->okBtn->setButtonType(ui_kit::TextPushButton::kSecondary);
    ui_->okBtn->setText(okText.isEmpty() ? ui_text::kOK : okText);
    ui_->checkBox->setType(ui_kit::IconTextCheckButton::kLargeIcon);
    ui_->checkBox->setCheckedIconPathPrefix(QStringLiteral("login/ticked_ex"));
    ui_->checkBox->setUncheckedIconPathPrefix(QStringLiteral("login/notick_ex"));
    ui_->checkBox->setFontSize(14);
    ui_->checkBox->setTextColor(client::theme::kTextDeepPrimary);
    ui_->checkBox->setText(ui_text::kDontShowAgain);
    const bool suppressed = isDevicePromptSuppressed(deviceId_, settingKey_);
    ui_->checkBox->setChecked(suppressed);
    ORVO_LOG_INFO(kTag) << "smart_mouse_prompt result=closed suppress_future=" << (suppressed ? "true" : "false");
    // The texts of some languages need the second line: the card grows.
    ui_->contentLabel->setFixedHeight(60);
    ui_->contentBg->setGeometry(100, 132, 380, 144);
    ui_->checkBox->move(171, 228);
    ui_->okBtn->setGeometry(387, 288, 80, 23);
    setFixedSize(580, 423);
    connect(ui_->miniBtn, &ui_kit::SvgPushButton::btnClicked, this, &SmartMouseMessageBox::onMiniBtnClicked);
    connect(ui_->closeBtn, &ui_kit::SvgPushButton::btnClicked, this, &SmartMouseMessageBox::onCloseBtnClicked);
    connect(ui_->okBtn, &QPushButton::clicked, this, &SmartMouseMessageBox::onOkBtnClicked);
    connect(ui_->checkBox, &ui_kit::IconTextCheckButton::btnClicked, this, &SmartMouseMessageBox::onCheckBoxClicked);
}

SmartMouseMessageBox::~SmartMouseMessageBox() { delete ui_; }

void SmartMouseMessageBox::onMiniBtnClicked() { showMinimized(); }
void SmartMouseMessageBox::onCloseBtnClicked() { close(); }
void SmartMouseMessageBox::onOkBtnClicked() { close(); }
void SmartMouseMessageBox::onCheckBoxClicked(bool checked) { storeSuppressed(checked); }

void SmartMouseMessageBox::closeEvent(QCloseEvent* event) {
    storeSuppressed(ui_->checkBox->isChecked());
    QWidget::closeEvent(event);
}

void SmartMouseMessageBox::storeSuppressed(bool suppressed) {
    if (client_core::config::ConfigStore* store = configStore()) {
        store->userDevicePreferences().writeValue(deviceId_.toStdString(), settingKey_.toStdString(),
                                                  suppressed ? 1 : 0);
    }
}

bool isDevicePromptSuppressed(const QString& deviceId, const QString& key) {
    client_core::config::ConfigStore* store = configStore();
    return store && store->userDevicePreferences().readBool(deviceId.toStdString(), key.toStdString());
}

bool SmartMouseMessageBox::isInDragArea(QPoint position) {
    return position.x() >= 100 && position.x() <= 399 && position.y() >= 100 && position.y() <= 131;
}

void SmartMouseMessageBox::mousePressEvent(QMouseEvent* event) {
    const QPoint at(qRound(event->localPos().x()), qRound(event->localPos().y()));
    if (event->button() == Qt::LeftButton && isInDragArea(at) && windowHandle() && windowHandle()->startSystemMove()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SmartMouseMessageBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(0, 0, makeBackgroundPixmap());
}

QPixmap SmartMouseMessageBox::makeBackgroundPixmap() const {
    const int s = ui_kit::assetScaleFactor(this, true) >= 2 ? 2 : 1;
    const QImage source(s == 1 ? QStringLiteral(":/second_screen/virtual_display_messagebox_bk.png")
                               : QStringLiteral(":/second_screen/virtual_display_messagebox_bk@2x.png"));
    const int w = source.width();
    const int h = source.height();
    const int c = kCorner * s;
    const int C = width() * s;
    const int F = height() * s;
    const int D = std::max(0, (width() - 2 * kCorner) * s);
    const int G = std::max(0, (height() - 2 * kCorner) * s);
    QImage image(C, F, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(image.rect(), ui_kit::themeColor(client::theme::kFillTransparent));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!source.isNull() && w > 2 * c && h > 2 * c) {
        const auto strip = [&](int x, int y, int sw, int sh, int tw, int th) {
            return source.copy(x, y, sw, sh).scaled(tw, th, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        };
        painter.drawImage(0, 0, source.copy(0, 0, c, c));
        painter.drawImage(C - c, 0, source.copy(w - c, 0, c, c));
        painter.drawImage(0, F - c, source.copy(0, h - c, c, c));
        painter.drawImage(C - c, F - c, source.copy(w - c, h - c, c, c));
        if (D > 0) {
            painter.drawImage(c, 0, strip(c, 0, 1, c, D, c));
            painter.drawImage(c, F - c, strip(c, h - c, 1, c, D, c));
        }
        if (G > 0) {
            painter.drawImage(0, c, strip(0, c, c, 1, c, G));
            painter.drawImage(C - c, c, strip(w - c, c, c, 1, c, G));
        }
    }
    painter.setPen(Qt::NoPen);
    painter.fillRect(QRect(c, c, D, G), ui_kit::themeColor(client::theme::kBorderGray243));
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(s);
    return pixmap;
}

void showSmartMouseMessageBox(QPointer<SmartMouseMessageBox>* holder, const QString& deviceId,
                              const QString& settingKey, const QString& iconName, const QString& title,
                              const QString& content, QWidget* anchor, const QString& okText) {
    if (!holder) return;
    closeSmartMouseMessageBox(holder);
    auto* box = new SmartMouseMessageBox(deviceId, settingKey, iconName, title, content, okText, nullptr);
    *holder = box;
    // Placed before it shows, so it never flashes at the screen's corner.
    if (anchor) {
        const QPoint topLeft = anchor->mapToGlobal(QPoint(0, 0));
        box->move(topLeft + QPoint((anchor->width() - box->width()) / 2, (anchor->height() - box->height()) / 2));
    }
    box->show();
    box->raise();
    box->activateWindow();
}

void closeSmartMouseMessageBox(QPointer<SmartMouseMessageBox>* holder) {
    if (!holder || !*holder) return;
    (*holder)->close();
    *holder = nullptr;
}

}  // namespace client_ui::video_ui
