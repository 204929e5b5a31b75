#include "client_ui/shell/features/remote_assist/edit_history_partner_widget.h"

#include <QPainter>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/remote_assist/home_window_boxes.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"

namespace client_ui::remote_assist {
namespace {

using namespace client::theme;

}  // namespace

EditHistoryPartnerWidget::EditHistoryPartnerWidget(const QString& deviceId, const QString& name, QWidget* parent)
    : QWidget(parent), deviceId_(deviceId) {
    setObjectName(QStringLiteral("EditHistoryPartnerWidget"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* title = new ui_kit::ThemedLabel(this);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setGeometry(24, 24, 448, 24);
    title->setTextPixelSize(18);
    title->setText(ui_text::kAddFavoriteDevice);
    auto* nameWidget = new QWidget(this);
    nameWidget->setObjectName(QStringLiteral("nameWidget"));
    nameWidget->setGeometry(24, 88, 448, 72);
    nameWidget->setAttribute(Qt::WA_StyledBackground);
    nameWidget->setStyleSheet(ui_kit::resolveThemeColorTokens(
        QStringLiteral("QWidget#nameWidget{background:@ThemeColor(kFillSolidWhite);"
                       "border:1px solid @ThemeColor(kBorderBlackAlpha24);border-radius:4px;}")));
    auto* nameLabel = new ui_kit::ThemedLabel(nameWidget);
    nameLabel->setObjectName(QStringLiteral("nameLabel"));
    nameLabel->setGeometry(16, 26, 214, 20);
    nameLabel->setText(ui_text::kNoteNameOptional);
    nameEdit_ = new ui_kit::LineEditWidget(nameWidget);
    nameEdit_->setObjectName(QStringLiteral("nameLineEdit"));
    nameEdit_->setGeometry(263, 21, 170, 30);
    nameEdit_->setFocusPolicy(Qt::StrongFocus);
    nameEdit_->setupEdit(170, 32, ui_text::kPleaseEnterName, false);
    nameEdit_->setText(name.isEmpty() ? deviceId : name);

    auto* ok = new ui_kit::TextPushButton(this);
    ok->setObjectName(QStringLiteral("okBtn"));
    ok->setGeometry(24, 210, 220, 32);
    ok->setFocusPolicy(Qt::ClickFocus);
    ok->setButtonType(ui_kit::TextPushButton::kPrimary);
    ok->setText(ui_text::kAdd);
    connect(ok, &QPushButton::clicked, this, [this] {
        Q_EMIT sigConfirmClicked(deviceId_, nameEdit_->text().trimmed());
        Q_EMIT sigCloseWindow();
    });
    auto* cancel = new ui_kit::TextPushButton(this);
    cancel->setObjectName(QStringLiteral("cancelBtn"));
    cancel->setGeometry(252, 210, 220, 32);
    cancel->setButtonType(ui_kit::TextPushButton::kSecondary);
    cancel->setText(ui_text::kCancel);
    connect(cancel, &QPushButton::clicked, this, &EditHistoryPartnerWidget::sigCloseWindow);
    setFixedSize(496, 266);
}

QString EditHistoryPartnerWidget::nameText() const { return nameEdit_->text(); }

bool EditHistoryPartnerWidget::showInMainWindow(int footerHeight, int) {
    ui_kit::GlobalMessageFrame* frame = showInHomeWindow(this, footerHeight);
    if (frame == nullptr) return false;
    connect(this, &EditHistoryPartnerWidget::sigCloseWindow, frame, &QWidget::close);
    return true;
}

void EditHistoryPartnerWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(ui_kit::themeColor(kBorderBlackAlpha26), 1));
    painter.drawLine(0, 72, width(), 72);
}

}  // namespace client_ui::remote_assist
