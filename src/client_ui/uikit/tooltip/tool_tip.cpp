#include "client_ui/uikit/tooltip/tool_tip.h"

#include "client_ui/uikit/theme/style_sheet_factory.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/tooltip/hover_popup_guard.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace ui_kit {
namespace {

QPointer<ToolTip> gToolTip;
double gToolTipRatio = 0;

}  // namespace

ToolTip::ToolTip(QWidget* parent) : QLabel(parent) {
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    content_ = new QLabel(this);
    // Tips name devices and peers: their text is shown as written.
    content_->setTextFormat(Qt::PlainText);
    content_->setObjectName(QStringLiteral("contentLabel"));
    const auto& colors = StyleSheetFactory::instance().toolTipColors();
    content_->setStyleSheet(
        QStringLiteral("#contentLabel {font-family: 'Microsoft YaHei UI';font-size: 12px;font-weight: 400;"
                       "line-height: 18px;background:%1;color:%2;border: 1px solid %3;padding-left: 2px;"
                       "padding-right: 2px;}")
            .arg(themeColorCss(colors[0]), themeColorCss(colors[1]), themeColorCss(colors[2])));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    guard_ = new HoverPopupGuard(this);
}

void ToolTip::setText(const QString& text) {
    content_->setText(text);
    content_->adjustSize();
    adjustSize();
}

void ToolTip::hideShared() {
    if (gToolTip) gToolTip->hide();
}

ToolTip* sharedToolTip(double devicePixelRatio) {
    if (gToolTip && qFuzzyCompare(gToolTipRatio, devicePixelRatio)) return gToolTip;
    if (gToolTip) {
        gToolTip->hide();
        gToolTip->deleteLater();
    }
    gToolTip = new ToolTip();
    gToolTipRatio = devicePixelRatio;
    return gToolTip;
}

namespace {

// Centred above the owner; below it where the screen ends above.
void showToolTipOver(const QRect& owner, const QString& text) {
    QScreen* screen = QGuiApplication::screenAt(owner.topLeft());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    ToolTip* tip = sharedToolTip(screen != nullptr ? screen->devicePixelRatio() : 1.0);
    tip->setText(text);
    // Twice, so that the layout has settled.
    tip->adjustSize();
    const int w = tip->width();
    const int h = tip->height();
    int x = owner.x() + (owner.width() - w) / 2;
    int y = owner.y() - h - 2;
    tip->move(x, y);
    tip->show();

    QScreen* target = QGuiApplication::screenAt(tip->geometry().center());
    if (target == nullptr) target = QGuiApplication::primaryScreen();
    if (target == nullptr) return;
    const QRect area = target->availableGeometry();
    if (x + w > area.right() + 1) x = area.right() + 1 - w;
    x = std::max(x, area.left());
    if (y < area.top()) {
        y = owner.y() + owner.height() + 2;
        if (y + h > area.bottom() + 1) y = area.bottom() + 1 - h;
        y = std::max(y, area.top());
    }
    tip->move(x, y);
}

}  // namespace

void showToolTip(const QPoint& ownerTopLeft, int ownerWidth, const QString& text) {
    // Without an owner the tip is the caller's to hide: a guard left with
    // the owner of an earlier tip would take it away at once.
    QScreen* screen = QGuiApplication::screenAt(ownerTopLeft);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    sharedToolTip(screen != nullptr ? screen->devicePixelRatio() : 1.0)->guard()->release();
    // The owners of this form are square icon buttons: their width is their
    // height.
    showToolTipOver(QRect(ownerTopLeft, QSize(ownerWidth, ownerWidth)), text);
}

void showToolTipFor(QWidget* owner, const QString& text) {
    if (owner == nullptr || text.isEmpty()) return;
    const QPoint topLeft = owner->mapToGlobal(QPoint(0, 0));
    QScreen* screen = QGuiApplication::screenAt(topLeft);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    sharedToolTip(screen != nullptr ? screen->devicePixelRatio() : 1.0)->guard()->setOwner(owner);
    showToolTipOver(QRect(topLeft, owner->size()), text);
}

}  // namespace ui_kit
