#include "client_ui/uikit/menu/widgets/menu_item_widget.h"

#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/menu/menu_text.h"
#include "client_ui/uikit/menu/new_menu_object.h"
#include "client_ui/uikit/theme/text_style.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/tooltip/tool_tip.h"

#include <QEvent>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>

namespace ui_kit {
namespace {

using namespace client::theme;

bool resourceExists(const QString& stem, const QString& suffix) {
    return QFile::exists(QStringLiteral(":/") + stem + suffix + QStringLiteral(".svg"));
}

QString noticeParagraph(ThemeColorToken color, const QString& text) {
    return QStringLiteral("<p style='%1'>%2</p>")
        .arg(buildTextStyle(color, 12, 18, 0, QStringLiteral("width:100%")), text);
}

void setFramelessTranslucent(QWidget* widget) {
    widget->setFocusPolicy(Qt::NoFocus);
    widget->setAttribute(Qt::WA_TranslucentBackground);
    widget->setWindowFlags(widget->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
}

}  // namespace

MenuItemWidget::MenuItemWidget(QWidget* parent) : QWidget(parent) {
    ensureMenuResources();
    setAttribute(Qt::WA_NoMousePropagation);
}

MenuTextItemWidget::MenuTextItemWidget(int width, NewMenuObject* node, QWidget* parent)
    : MenuTextItemWidget(width, node, parent, Options{}) {}

MenuTextItemWidget::MenuTextItemWidget(int width, NewMenuObject* node, QWidget* parent, const Options& options)
    : MenuItemWidget(parent), node_(node), pressIgnored_(options.pressIgnored), kind_(options.kind) {
    setFocusPolicy(Qt::NoFocus);
    if (options.mouseTracking) setAttribute(Qt::WA_MouseTracking);
    build(width, options);
}

ThemedLabel* MenuTextItemWidget::textLabel() const { return textLabel_; }

void MenuTextItemWidget::build(int width, const Options& options) {
    if (options.leftIcon && !node_->left_icon.isEmpty()) {
        leftIcon_ = new SvgLabel(this);
        const bool useDisabled = !node_->enable && resourceExists(node_->left_icon, QStringLiteral("_disabled"));
        leftIcon_->setSvg(useDisabled ? node_->left_icon + QStringLiteral("_disabled") : node_->left_icon, false,
                          QMargins());
        leftIcon_->setGeometry(12, 6, 20, 20);
        // The left icon is the check mark of radio and check entries.
        leftIcon_->setVisible(node_->check_state);
    }
    textLeft_ = node_->text_left > 0 ? node_->text_left : options.defaultTextLeft;
    int budget = width - textLeft_ - 30;
    if (!node_->text_follow_icon.isEmpty()) budget -= node_->text_follow_icon_size.width() + 4;
    int textWidth = 0;
    const QString shown = elideMenuText(node_->text, budget, &textWidth, &textElided_);

    textLabel_ = new SingleLineOpticallyAlignedLabel(this);
    if (options.namedText) {
        textLabel_->setObjectName(QStringLiteral("menuItemText"));
        textLabel_->setDisabledTextColor(kTextGray167);
    }
    textLabel_->setTextFormat(Qt::PlainText);
    textLabel_->setText(shown);
    textLabel_->setGeometry(textLeft_, 5, textWidth, 22);

    if (!node_->text_follow_icon.isEmpty()) {
        followIcon_ = new SvgLabel(this);
        followIcon_->setObjectName(QStringLiteral("textFollowImage"));
        followIcon_->setSvg(node_->text_follow_icon, resourceExists(node_->text_follow_icon, QStringLiteral("_hover")),
                            QMargins());
        const QSize size = node_->text_follow_icon_size;
        followIcon_->setGeometry(textLeft_ + textWidth + 4, (32 - size.height()) / 2, size.width(), size.height());
        if (!node_->text_follow_tips.isEmpty()) {
            followIcon_->setToolTip(
                QStringLiteral("<p style=\"%1\">%2</p>")
                    .arg(buildTextStyle(kTextDeepPrimary, 12, 18, 400,
                                        QStringLiteral("background:%1").arg(themeColorCss(kFillLightRed))),
                         node_->text_follow_tips));
            followIcon_->setStyleSheet(QStringLiteral("QToolTip{background:%1;border:1px solid %2;}")
                                           .arg(themeColorCss(kFillLightRed), themeColorCss(kBorderLightRed)));
        }
    }
    if (!node_->right_icon.isEmpty()) {
        rightIcon_ = new SvgLabel(this);
        rightIcon_->setSvg(node_->right_icon, false, QMargins());
        rightIcon_->setGeometry(width - 24, 10, 12, 12);
        rightIcon_->setVisible(node_->right_icon_mode == QLatin1String("always"));
    }
    if (!node_->notice_text.isEmpty()) {
        if (!node_->checked_notice_text.isEmpty())
            node_->notice_text = node_->check_state ? node_->checked_notice_text : node_->unchecked_notice_text;
        noticeLabel_ = new HtmlLabel(this);
        noticeLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
        noticeLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        noticeLabel_->setWordWrap(true);
        noticeLabel_->setFixedWidth(width - textLeft_ - 12);
        noticeLabel_->move(textLeft_, 26);
    }
    applyTextStyle(true);
    if (noticeLabel_) {
        noticeLabel_->adjustSize();
        setFixedSize(width, textLabel_->height() + noticeLabel_->height() + 8);
    } else {
        setFixedSize(width, 32);
    }
    if (!node_->enable) setItemEnabled(false);
    applyDependsOn();
}

void MenuTextItemWidget::applyDependsOn() {
    if (node_->depends_on.isEmpty() || !node_->parentNode()) return;
    for (const NewMenuObject* sibling : node_->parentNode()->children()) {
        if (sibling != node_ && sibling->menu_name == node_->depends_on) {
            setItemEnabled(sibling->check_state);
            return;
        }
    }
}

// Notice texts are rich text by contract (rows of the text table may carry
// line-break tags); entry texts, which may come from the peer (screen names),
// are shown as plain text.
void MenuTextItemWidget::showNotice(bool on) {
    if (noticeLabel_) noticeLabel_->setText(noticeParagraph(on ? kTextGray98 : kTextGray167, node_->notice_text));
}

void MenuTextItemWidget::applyTextStyle(bool on) {
    ThemeColorToken color = kTextGray167;
    if (on) color = node_->red_text ? kTextRed201 : node_->text_color_token.value_or(kTextDeepPrimary);
    applyLabelTextStyle(textLabel_, color, 14, 400);
    showNotice(on);
}

void MenuTextItemWidget::setItemEnabled(bool enabled) {
    state_ = enabled ? kItemNormal : kItemDisabled;
    if (!enabled) ToolTip::hideShared();
    applyTextStyle(enabled);
    update();
}

void MenuTextItemWidget::refreshCheckState() {
    if (!node_->checked_notice_text.isEmpty()) {
        node_->notice_text = node_->check_state ? node_->checked_notice_text : node_->unchecked_notice_text;
        showNotice(true);
    }
    if (leftIcon_) leftIcon_->setVisible(node_->check_state);
}

void MenuTextItemWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    ThemeColorToken fill = kFillTransparent;
    if (state_ == kItemHovered)
        fill = kFillBlackAlpha23;
    else if (state_ == kItemPressed)
        fill = kBorderBlackAlpha40;
    painter.setBrush(themeColor(fill));
    painter.drawRoundedRect(QRectF(4, 2, width() - 8, height() - 4), 4, 4);
}

bool MenuTextItemWidget::event(QEvent* event) {
    if (state_ == kItemDisabled) return QWidget::event(event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:  // the second press of a double click
            if (pressIgnored_ || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
            ToolTip::hideShared();
            state_ = kItemPressed;
            repaint();
            return true;
        case QEvent::MouseButtonRelease:
            if (pressIgnored_ || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
            state_ = kItemNormal;
            repaint();
            node_->trigger(kind_);
            return true;
        case QEvent::Enter:
            state_ = kItemHovered;
            repaint();
            // The whole of a shortened text, above the entry: the kit's tip
            // shows it as plain text (entries may name a peer's screens) and
            // leaves the next entry free.
            if (textElided_) showToolTipFor(this, node_->text);
            return true;
        case QEvent::Leave:
            state_ = kItemNormal;
            repaint();
            if (textElided_) ToolTip::hideShared();
            return true;
        default:
            break;
    }
    return QWidget::event(event);
}

void MenuTextItemWidget::addShortcutLabel(int width) {
    if (node_->shortcut.isEmpty()) return;
    shortcutLabel_ = new ThemedLabel(this);
    shortcutLabel_->setPlainText(node_->shortcut);
    applyLabelTextStyle(shortcutLabel_, kTextGray167, 12, 400);
    shortcutLabel_->setDisabledTextColor(kTextGray167);
    const int shortcutWidth = menuShortcutTextWidth(node_->shortcut);
    shortcutLabel_->setGeometry(width - shortcutWidth - 16, 8, shortcutWidth, 20);
}

void MenuTextItemWidget::addRightTipsBadge() {
    if (shortcutLabel_ || node_->right_tips_text.isEmpty()) return;
    rightTipsLabel_ = new ThemedLabel(this);
    rightTipsLabel_->setPlainText(node_->right_tips_text);
    applyLabelTextStyle(rightTipsLabel_, kTextBlackAlpha154, 10, 400);
    applyLabelBoxStyle(rightTipsLabel_, kFillBlackAlpha23, kBorderTransparent, 2);
    rightTipsLabel_->setAlignment(Qt::AlignCenter);
    rightTipsLabel_->setFixedSize(48, 18);
    rightTipsLabel_->move(menuTextWidth(node_->text) + 50, 7);
}

MenuSubmenuItemWidget::MenuSubmenuItemWidget(int width, NewMenuObject* node, QWidget* parent)
    : MenuTextItemWidget(width, node, parent, Options{1, true, false, true, 44, true}) {}

MenuRadioItemWidget::MenuRadioItemWidget(int width, NewMenuObject* node, QWidget* parent)
    : MenuTextItemWidget(width, node, parent, Options{2, false, true, true, 44, true}) {
    addShortcutLabel(width);
}

MenuCheckItemWidget::MenuCheckItemWidget(int width, NewMenuObject* node, QWidget* parent)
    : MenuTextItemWidget(width, node, parent, Options{3, false, true, true, 44, true}) {
    addShortcutLabel(width);
}

MenuCommandItemWidget::MenuCommandItemWidget(int width, NewMenuObject* node, QWidget* parent)
    : MenuTextItemWidget(width, node, parent, Options{4, false, true, true, 44, true}) {
    addShortcutLabel(width);
    addRightTipsBadge();
}

MenuRightIconCommandItemWidget::MenuRightIconCommandItemWidget(int width, NewMenuObject* node, QWidget* parent)
    : MenuCommandItemWidget(width, node, parent) {
    if (rightIcon()) rightIcon()->setGeometry(103, 9, 35, 14);
}

MenuRootItemWidget::MenuRootItemWidget(int width, NewMenuObject* node, QWidget* parent)
    : MenuTextItemWidget(width, node, parent, Options{6, false, true, false, 16, false}) {}

MenuLabelWidget::MenuLabelWidget(int width, NewMenuObject* node, QWidget* parent) : MenuItemWidget(parent) {
    setFramelessTranslucent(this);
    if (!node->notice_text.isEmpty()) {
        auto* paragraph = new HtmlLabel(this);
        paragraph->setAttribute(Qt::WA_TransparentForMouseEvents);
        paragraph->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        paragraph->setWordWrap(true);
        paragraph->setFixedWidth(width - 56);
        paragraph->setText(
            QStringLiteral("<p style='%1'>%2</p>")
                .arg(buildTextStyle(kTextBlackAlpha154, 12, 20, 0, QStringLiteral("width:100%")), node->notice_text));
        paragraph->adjustSize();
        setFixedSize(width, paragraph->height() + 12);
        paragraph->move(44, 6);
    }
    if (!node->left_icon.isEmpty()) {
        auto* icon = new SvgLabel(this);
        icon->setSvg(node->left_icon, false, QMargins());
        icon->setGeometry(16, 11, 16, 16);
    }
}

MenuSectionHeaderWidget::MenuSectionHeaderWidget(int width, NewMenuObject* node, QWidget* parent)
    : MenuItemWidget(parent) {
    setFramelessTranslucent(this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(width, 32);
    auto* title = new ThemedLabel(this);
    title->setPlainText(node->text);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    title->setGeometry(16, 6, width - 32, 20);
    applyLabelTextStyle(title, kTextBlackAlpha230, 12, 600);
}

MenuSeparatorWidget::MenuSeparatorWidget(int width, QWidget* parent) : MenuItemWidget(parent) {
    setFramelessTranslucent(this);
    setFixedSize(width, 1);
}

void MenuSeparatorWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.fillRect(rect(), themeColor(kBorderGray239));
}

MenuMaskWidget::MenuMaskWidget(QWidget* parent, const QString& image)
    : QWidget(parent), image_(image.isEmpty() ? QStringLiteral(":/common/menu/menu_item_disable_mask.png") : image) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void MenuMaskWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPixmap mask(image_);
    if (!mask.isNull()) painter.drawPixmap(0, 0, mask.scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

MenuDisabledItemMaskWidget::MenuDisabledItemMaskWidget(QWidget* parent)
    : MenuMaskWidget(parent, QStringLiteral(":/common/custom_item_disable_mask.png")) {}

}  // namespace ui_kit
