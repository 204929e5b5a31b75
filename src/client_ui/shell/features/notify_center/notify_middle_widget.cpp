#include "client_ui/shell/features/notify_center/notify_middle_widget.h"

#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/labels/themed_label.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace client_ui::notify_center {
namespace {

using client::theme::ThemeColorToken;

ui_kit::ThemedLabel* textLabel(const QString& text, ThemeColorToken color, QWidget* parent) {
    auto* label = new ui_kit::ThemedLabel(parent);
    // Names of peers, requesters and files come from outside: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFixedWidth(265);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    ui_kit::applyLabelTextStyle(label, color, 14, 400);
    return label;
}

}  // namespace

NotifyMiddleWidget::NotifyMiddleWidget(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::NoFocus); }

void NotifyMiddleWidget::setup(const QString& svgName, const QString& title, const QString& detail) {
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    row->setContentsMargins(16, 2, 16, 2);

    auto* left = new QWidget(this);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setSpacing(0);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    icon_ = new ui_kit::SvgLabel(left);
    icon_->setFixedSize(48, 48);
    icon_->setSvg(svgName);
    leftColumn->addWidget(icon_);
    leftColumn->addStretch();

    auto* right = new QWidget(this);
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setSpacing(2);
    rightColumn->setContentsMargins(0, 4, 0, 0);
    title_ = textLabel(title, ThemeColorToken::kTextBlackAlpha230, right);
    rightColumn->addWidget(title_);
    if (!detail.isEmpty()) {
        detail_ = textLabel(detail, ThemeColorToken::kTextBlackAlpha154, right);
        rightColumn->addWidget(detail_);
    }

    row->addWidget(left);
    row->addWidget(right);
    row->addStretch();
    setLayout(row);
    adjustSize();
}

void NotifyMiddleWidget::setTexts(const QString& svgName, const QString& title, const QString& detail) {
    if (icon_ != nullptr) icon_->changeSvg(svgName);
    if (title_ != nullptr) title_->setText(title);
    if (detail_ != nullptr) detail_->setText(detail);
    adjustSize();
}

}  // namespace client_ui::notify_center
