#include "client_ui/uikit/menu/custom_menu.h"

#include "client_ui/uikit/menu/menu_text.h"
#include "client_ui/uikit/menu/submenu_place.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/theme/theme_font.h"
#include "client_ui/uikit/utils/image_render.h"
#include "utils/log/log.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleOptionMenuItem>
#include <QTimer>
#include <QWidgetAction>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace ui_kit {
namespace {

constexpr const char* kTag = "Client.Menu";

struct CacheState {
    QString directory;
    QString enabledArrow;
    QString disabledArrow;
};

CacheState& cacheState() {
    static CacheState state;
    return state;
}

int gSlideMs = 100;
int gFadeMs = 200;

// Draws the plain (non-widget) actions of every CustomMenu.
class IconSizeProxyStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        switch (metric) {
            case PM_MenuHMargin:
                return 0;
            case PM_MenuVMargin:
                return 2;
            case PM_MenuPanelWidth:
                return 1;
            case PM_SmallIconSize:
                return 20;
            default:
                return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_FrameMenu || element == PE_PanelMenu) return;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        const QSize base = QProxyStyle::sizeFromContents(type, option, size, widget);
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (type != CT_MenuItem || !item || item->version <= 0) return base;
        if (item->menuItemType == QStyleOptionMenuItem::Separator) return QSize(base.width(), 5);
        return QSize(std::max(base.width(), 176), 32);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element != CE_MenuItem || !item || item->version <= 0) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        drawMenuItem(*item, painter, widget);
    }

private:
    void drawMenuItem(const QStyleOptionMenuItem& item, QPainter* painter, const QWidget* widget) const {
        const QRect rect = item.rect;
        if (item.menuItemType == QStyleOptionMenuItem::Separator) {
            const int mid = (rect.top() + rect.bottom()) / 2;
            painter->fillRect(QRect(QPoint(rect.left(), mid), QPoint(rect.right(), mid)),
                              themeColor(client::theme::kFillDarkGray47Alpha26));
            return;
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const bool enabled = item.state & State_Enabled;
        const bool selected = item.state & State_Selected;
        if (enabled && selected) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(themeColor(client::theme::kFillBlackAlpha23));
            painter->drawRoundedRect(QRectF(rect.x() + 4, rect.y() + 2, rect.width() - 8, rect.height() - 4), 4, 4);
        }
        const bool hasIcon = !item.icon.isNull();
        if (hasIcon) {
            const QIcon::Mode mode = !enabled ? QIcon::Disabled : selected ? QIcon::Active : QIcon::Normal;
            const QPixmap pixmap = item.icon.pixmap(QSize(20, 20), mode, QIcon::Off);
            const QRect iconRect(rect.x() + 12, rect.y() + (rect.height() - 20) / 2, 20, 20);
            painter->drawPixmap(visualRect(item.direction, rect, iconRect), pixmap);
        }
        painter->setFont(item.font);
        painter->setPen(themeColor(enabled ? client::theme::kTextDeepPrimary : client::theme::kTextBlackAlpha89));
        QRect textRect(QPoint(rect.x() + (hasIcon ? 46 : 18), rect.top()), QPoint(rect.right() - 30, rect.bottom()));
        if (item.menuItemType == QStyleOptionMenuItem::SubMenu) {
            const int pixelSize = item.font.pixelSize();
            if (pixelSize == 24)
                textRect.translate(0, -1);
            else if (pixelSize > 24)
                textRect.translate(0, -2);
        }
        textRect = visualRect(item.direction, rect, textRect);
        int flags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip;
        flags |= styleHint(SH_UnderlineShortcut, &item, widget) ? Qt::TextShowMnemonic : Qt::TextHideMnemonic;
        const int tab = item.text.indexOf(QLatin1Char('\t'));
        painter->drawText(textRect, flags | Qt::AlignLeft, tab < 0 ? item.text : item.text.left(tab));
        if (tab >= 0) painter->drawText(textRect, flags | Qt::AlignRight, item.text.mid(tab + 1));
        if (item.menuItemType == QStyleOptionMenuItem::SubMenu) {
            const QString& path = enabled ? cacheState().enabledArrow : cacheState().disabledArrow;
            QPixmap arrow;
            if (!path.isEmpty() && arrow.load(path)) {
                const QRect arrowRect(rect.right() - 23, rect.y() + (rect.height() - 12) / 2, 12, 12);
                painter->drawPixmap(visualRect(item.direction, rect, arrowRect), arrow);
            }
        }
        painter->restore();
    }
};

IconSizeProxyStyle* sharedStyle() {
    // Shared by every menu and kept until the process ends. Built without a
    // base so that it follows the application style instead of taking it
    // over (a proxy owns and deletes the base it is given).
    static IconSizeProxyStyle* style = new IconSizeProxyStyle;
    return style;
}

QByteArray renderArrowPng(const QString& resource, double scale) {
    const QPixmap pixmap = renderSvgPixmap(resource, QSize(12, 12), scale);
    QByteArray bytes;
    if (pixmap.isNull()) return bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!pixmap.save(&buffer, "PNG")) bytes.clear();
    return bytes;
}

bool sameBytes(const QString& path, const QByteArray& bytes) {
    // O_NOFOLLOW: a link at the path is not ours to read through.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return file.size() == bytes.size() && file.readAll() == bytes;
}

// Writes a sibling temporary file created exclusively and renames it over
// the path: readers see the old or the new image, never half of one, and a
// link at the path is replaced rather than written through.
bool writeAtomically(const QString& path, const QByteArray& bytes) {
    if (bytes.isEmpty()) return false;
    if (sameBytes(path, bytes)) return true;
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + ".XXXXXX";
    QByteArray name = temporary;
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n <= 0) break;
        written += n;
    }
    const bool complete = written == bytes.size() && ::fsync(fd) == 0;
    ::fchmod(fd, 0644);
    ::close(fd);
    if (!complete || ::rename(name.constData(), target.constData()) != 0) {
        ::unlink(name.constData());
        return false;
    }
    return true;
}

}  // namespace

CustomMenu::CustomMenu(bool flag1, bool flag2, bool flag3, QWidget* parent, double scale)
    : QMenu(parent), scale_(scale), flag1_(flag1), flag2_(flag2), flag3_(flag3) {
    ensureMenuResources();
    setCursor(Qt::ArrowCursor);
    initStyle();
    showAnimation_ = new QPropertyAnimation(this, "pos", this);
    showAnimation_->setDuration(gSlideMs);
    showAnimation_->setEasingCurve(QEasingCurve::OutQuad);
    showAnimation_->setStartValue(QPoint(0, 0));
    showAnimation_->setEndValue(QPoint(0, 0));
    connect(this, &QMenu::aboutToShow, this, &CustomMenu::onAboutToShow);
}

void CustomMenu::initStyle() {
    IconSizeProxyStyle* proxy = sharedStyle();
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyle(proxy);
    setStyleSheet(QStringLiteral("QMenu { -qt-style-features: background-color; }"));
    QFont menuFont(defaultFontFamily());
    menuFont.setPixelSize(14);
    menuFont.setWeight(QFont::Normal);
    setFont(menuFont);
}

void CustomMenu::setAnimationDurations(int slideMs, int fadeMs) {
    gSlideMs = slideMs;
    gFadeMs = fadeMs;
}

void CustomMenu::onAboutToShow() {
    QTimer::singleShot(0, this, [this] {
        const QPoint place = pos();
        showAnimation_->stop();
        showAnimation_->setDuration(gSlideMs);
        showAnimation_->setStartValue(QPoint(place.x(), place.y() - 3));
        showAnimation_->setEndValue(place);
        showAnimation_->start();
    });
}

void CustomMenu::closeMenu(bool animated) {
    if (!animated) {
        close();
        return;
    }
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(gFadeMs);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, &CustomMenu::onAnimationFinished);
    fade->start();
}

void CustomMenu::onAnimationFinished() { close(); }

void CustomMenu::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(themeColor(client::theme::kBorderBlackAlpha24), 1));
        painter.setBrush(themeColor(client::theme::kFillAlmostWhiteAlpha250));
        painter.drawRoundedRect(QRectF(0, 0, width() - 1, height() - 1), 8, 8);
    }
    QMenu::paintEvent(event);
}

// Qt has placed the menu and not yet mapped it: a move now is the first
// place the user sees, and the slide that aboutToShow posted starts there.
void CustomMenu::showEvent(QShowEvent* event) {
    QMenu::showEvent(event);
    keepClearOfUpperMenus();
}

void CustomMenu::keepClearOfUpperMenus() {
    auto* parentMenu = qobject_cast<QMenu*>(parentWidget());
    if (parentMenu == nullptr || !parentMenu->isVisible() || parentMenu->screen() == nullptr) return;
    SubmenuPlacing placing;
    placing.placed = geometry();
    placing.parent = parentMenu->geometry();
    const QRect entry = parentMenu->actionGeometry(menuAction());
    placing.entry = QRect(parentMenu->mapToGlobal(entry.topLeft()), entry.size());
    for (QAction* row : parentMenu->actions()) {
        if (row == menuAction() || !row->isVisible() || row->isSeparator()) continue;
        const QRect local = parentMenu->actionGeometry(row);
        if (!local.isEmpty()) placing.parentRows.append(QRect(parentMenu->mapToGlobal(local.topLeft()), local.size()));
    }
    QWidget* above = parentMenu->parentWidget();
    while (auto* menu = qobject_cast<QMenu*>(above)) {
        if (menu->isVisible()) placing.ancestors.append(menu->geometry());
        above = menu->parentWidget();
    }
    placing.screen = parentMenu->screen()->availableGeometry();
    const QPoint place = clearSubmenuPosition(placing);
    if (place != pos()) move(place);
}

void CustomMenu::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
        case Qt::Key_Right:
        case Qt::Key_Down:
            return;
        default:
            QMenu::keyPressEvent(event);
    }
}

QWidget* CustomMenu::itemWidgetAt(const QPoint& globalPos) const {
    for (QObject* object = parent(); object; object = object->parent()) {
        auto* menu = qobject_cast<QMenu*>(object);
        if (!menu) continue;
        const QPoint local = menu->mapFromGlobal(globalPos);
        if (!menu->rect().contains(local)) continue;
        auto* action = qobject_cast<QWidgetAction*>(menu->actionAt(local));
        QWidget* widget = action ? action->defaultWidget() : nullptr;
        if (widget && widget->rect().contains(widget->mapFromGlobal(globalPos))) return widget;
        return nullptr;
    }
    return nullptr;
}

void CustomMenu::switchHover(QWidget* item) {
    if (item == hoveredItem_) return;
    if (hoveredItem_) {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(hoveredItem_, &leave);
    }
    hoveredItem_ = item;
    if (hoveredItem_) {
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(hoveredItem_, &enter);
    }
}

bool CustomMenu::forwardButtonEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return false;
    const QPoint global = event->globalPos();
    QWidget* item = itemWidgetAt(global);
    if (!item) return false;
    switchHover(item);
    QMouseEvent forwarded(event->type(), QPointF(item->mapFromGlobal(global)), QPointF(global), event->button(),
                          event->buttons(), event->modifiers());
    QApplication::sendEvent(item, &forwarded);
    event->accept();
    return true;
}

void CustomMenu::mousePressEvent(QMouseEvent* event) {
    if (!forwardButtonEvent(event)) QMenu::mousePressEvent(event);
}

void CustomMenu::mouseReleaseEvent(QMouseEvent* event) {
    if (!forwardButtonEvent(event)) QMenu::mouseReleaseEvent(event);
}

void CustomMenu::mouseMoveEvent(QMouseEvent* event) {
    QMenu::mouseMoveEvent(event);
    switchHover(itemWidgetAt(event->globalPos()));
}

void CustomMenu::setCacheDirectory(const QString& directory) {
    CacheState& state = cacheState();
    if (directory.isEmpty()) {
        ORVO_LOG_WARN(kTag) << "menu_cache_directory result=ignored reason=empty";
        return;
    }
    if (state.directory.isEmpty()) {
        state.directory = directory;
        return;
    }
    if (state.directory != directory)
        ORVO_LOG_WARN(kTag) << "menu_cache_directory result=ignored reason=already_configured";
}

QString CustomMenu::cacheDirectory() { return cacheState().directory; }

QString CustomMenu::enabledArrowPath() { return cacheState().enabledArrow; }

QString CustomMenu::disabledArrowPath() { return cacheState().disabledArrow; }

void CustomMenu::prepareSubmenuArrows(double scale) {
    ensureMenuResources();
    CacheState& state = cacheState();
    if (state.directory.isEmpty()) {
        ORVO_LOG_ERROR(kTag) << "menu_right_arrow result=failed reason=cache_directory_not_configured";
        return;
    }
    if (state.enabledArrow.isEmpty()) {
        state.enabledArrow = state.directory + QStringLiteral("/arrow.png");
        state.disabledArrow = state.directory + QStringLiteral("/arrow_disabled.png");
    }
    if (!writeAtomically(state.enabledArrow,
                         renderArrowPng(QStringLiteral(":/control/menu/new_menu_chevron_default.svg"), scale)))
        ORVO_LOG_WARN(kTag) << "menu_right_arrow result=failed reason=save_failed";
    if (!writeAtomically(state.disabledArrow,
                         renderArrowPng(QStringLiteral(":/control/menu/new_menu_chevron_disabled.svg"), scale)))
        ORVO_LOG_WARN(kTag) << "menu_right_arrow result=failed reason=disabled_save_failed";
}

EntryWidgetMenu::EntryWidgetMenu(QWidget* entryWidget, bool flag1, bool flag2, bool flag3, QWidget* parent,
                                 double scale)
    : CustomMenu(flag1, flag2, flag3, parent, scale), entryWidget_(entryWidget) {}

bool EntryWidgetMenu::isOnEntryWidget(const QPoint& globalPos) const {
    return entryWidget_ && entryWidget_->rect().contains(entryWidget_->mapFromGlobal(globalPos));
}

}  // namespace ui_kit
