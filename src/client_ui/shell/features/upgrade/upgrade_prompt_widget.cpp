#include "client_ui/shell/features/upgrade/upgrade_prompt_widget.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/upgrade/log_page_view_port.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/buttons/themed_push_button.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/utils/notify_center.h"
#include "client_ui/uikit/utils/resource_registration.h"
#include "client_ui/uikit/utils/screen_utils.h"

#include <QPainter>
#include <QPixmap>
#include <QPointer>

UI_KIT_DECLARE_RESOURCES(upgrade);

namespace client_ui::upgrade {
namespace {

using client_core::upgrade::UpgradePromptViewData;

constexpr const char* kHomeConfirmationName = "homeUpgradeConfirmation";

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

}  // namespace

UpgradePromptWidget::UpgradePromptWidget(const UpgradePromptViewData& data, QWidget* parent)
    : QWidget(parent),
      title_(new ui_kit::ThemedLabel(this)),
      ok_(new ui_kit::TextPushButton(this)),
      rocket_(new ui_kit::SvgLabel(this)),
      message_(new ui_kit::ThemedLabel(this)),
      cancel_(new ui_kit::ThemedPushButton(this)),
      log_(new LogPageViewPort(this)) {
    UI_KIT_REGISTER_RESOURCES(upgrade);
    if (objectName().isEmpty()) setObjectName(QStringLiteral("UpgradePromptWidgetClass"));
    resize(680, 520);
    title_->setObjectName(QStringLiteral("titleLabel"));
    title_->setGeometry(140, 84, 480, 36);
    ui_kit::applyLabelTextStyle(title_, client::theme::kTextDeepPrimary, 20, 400);
    title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ok_->setObjectName(QStringLiteral("okBtn"));
    ok_->setGeometry(128, 416, 200, 40);
    rocket_->setObjectName(QStringLiteral("rocketLabel"));
    rocket_->setGeometry(60, 68, 80, 100);
    message_->setObjectName(QStringLiteral("msgLabel"));
    message_->setGeometry(140, 120, 472, 24);
    ui_kit::applyLabelTextStyle(message_, client::theme::kTextGray98, 14, 400);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    message_->setTextFormat(Qt::PlainText);
    cancel_->setObjectName(QStringLiteral("cancelBtn"));
    cancel_->setGeometry(352, 416, 200, 40);
    log_->setObjectName(QStringLiteral("upgradeLogLabel"));
    log_->setGeometry(60, 184, 560, 184);

    setWindowTitle(ui_text::kKerrowin);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    ok_->setButtonType(ui_kit::TextPushButton::kPrimary);
    ok_->setTextPixelSize(13);
    cancel_->setButtonStyleId(ui_kit::ThemedPushButton::ButtonStyleId::kUpgradeSecondaryBlue);
    rocket_->setSvg(QStringLiteral("upgrade/rocket"), false, {});
    title_->setText(ui_text::kNewVersionHasBeenReleased);
    ok_->setText(QStringLiteral("PushButton"));
    cancel_->setText(QStringLiteral("PushButton"));

    presenter_ = std::make_unique<client_core::upgrade::UpgradePromptPresenter>(this, data);
    connect(ok_, &QPushButton::clicked, this, [this] { presenter_->onUpgradeClicked(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { presenter_->onCloseClicked(); });
    presenter_->present();
}

UpgradePromptWidget::~UpgradePromptWidget() = default;

void UpgradePromptWidget::showUpgradeInfo(const UpgradePromptViewData& data) {
    message_->setText(ui_text::kPleaseUpdateToTheNewVersion1.arg(fromUtf8(data.displayVersion)));
    // Also without notes (a prepared package has none): the log page's form
    // text must not show.
    QStringList lines;
    for (const std::string& line : data.changeLogs) lines.append(fromUtf8(line));
    log_->setLogText(lines.join(QLatin1Char('\n')));
    switch (data.entry) {
        case 0:
            ok_->setText(ui_text::kUpdateNow2);
            cancel_->setText(ui_text::kClose2);
            break;
        case 1:
        case 2:
            ok_->setText(ui_text::kUpdateNow2);
            cancel_->setText(ui_text::kLater);
            break;
        case 3:
            ok_->setText(ui_text::kDownloadAndRestartToUpdate);
            cancel_->setText(ui_text::kLater);
            break;
        default:
            break;
    }
}

void UpgradePromptWidget::requestUpgrade(const std::string& clickSource, const std::string& toVersion) {
    Q_EMIT sendUpgradeAppClicked(fromUtf8(clickSource), fromUtf8(toVersion));
}

void UpgradePromptWidget::requestClose() { Q_EMIT sendCloseAppClicked(); }

namespace {

constexpr int kUpgradePromptEvent = 10;

void tellNotifyCenter(int value, QObject* sender) {
    if (ui_kit::INotifyCenter* center = ui_kit::INotifyCenter::instance())
        center->notify(kUpgradePromptEvent, value, sender);
}

}  // namespace

void UpgradePromptWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    tellNotifyCenter(0, this);
}

void UpgradePromptWidget::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    tellNotifyCenter(1, this);
}

void UpgradePromptWidget::paintEvent(QPaintEvent*) {
    const int scale = ui_kit::assetScaleFactor(this, false);
    QPixmap background(scale == 2 ? QStringLiteral(":/login/login_bk_img_rect_upgrade@2x.png")
                                  : QStringLiteral(":/login/login_bk_img_rect_upgrade.png"));
    background.setDevicePixelRatio(scale);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(0, 0, background);
}

UpgradePromptWidget* UpgradePromptWidget::createStartupPrompt(const UpgradePromptViewData& data, QWidget* parent,
                                                              QObject* context, std::function<void(bool)> answer) {
    auto* prompt = new UpgradePromptWidget(data, parent);
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(answer));
    connect(
        prompt, &UpgradePromptWidget::sendCloseAppClicked, context,
        [shared] {
            if (*shared) (*shared)(false);
        },
        Qt::QueuedConnection);
    connect(
        prompt, &UpgradePromptWidget::sendUpgradeAppClicked, context,
        [shared](const QString&, const QString&) {
            if (*shared) (*shared)(true);
        },
        Qt::QueuedConnection);
    return prompt;
}

UpgradePromptWidget* UpgradePromptWidget::showHomeConfirmation(
    UpgradePromptViewData data, QWidget* parent, QObject* context,
    std::function<void(const QString&, const QString&)> upgrade) {
    UpgradePromptWidget* prompt = nullptr;
    if (auto* existing = parent->findChild<UpgradePromptWidget*>(QLatin1String(kHomeConfirmationName))) {
        if (existing->presenter()->version() == data.version) {
            prompt = existing;
        } else {
            existing->close();
            delete existing;
        }
    }
    if (prompt == nullptr) {
        data.entry = 1;
        prompt = new UpgradePromptWidget(data, parent);
        prompt->setObjectName(QLatin1String(kHomeConfirmationName));
        QPointer<UpgradePromptWidget> guarded(prompt);
        const auto dismiss = [guarded] {
            if (guarded) guarded->close();
            if (guarded) delete guarded.data();
        };
        connect(prompt, &UpgradePromptWidget::sendCloseAppClicked, context, dismiss, Qt::QueuedConnection);
        connect(
            prompt, &UpgradePromptWidget::sendUpgradeAppClicked, context,
            [guarded, dismiss, upgrade = std::move(upgrade)](const QString& source, const QString& version) {
                if (!guarded) return;
                dismiss();
                if (upgrade) upgrade(source, version);
            },
            Qt::QueuedConnection);
    }
    prompt->move((parent->width() - prompt->width()) / 2, (parent->height() - prompt->height()) / 2);
    prompt->show();
    prompt->raise();
    prompt->activateWindow();
    return prompt;
}

}  // namespace client_ui::upgrade
