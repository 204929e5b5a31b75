#pragma once

// The kit's popup menu: frameless, translucent and rounded, sliding 3 px
// down into place when it opens and optionally fading out when closed. Plain
// actions are drawn by a shared proxy style; item widgets draw themselves.
// While a submenu holds the mouse, presses and moves over the item widgets
// of the menus above it are passed on to those widgets. A submenu opens
// clear of the menus above its parent (submenu_place.h).
//
// The submenu arrow images are rendered once per root menu into the cache
// folder that start-up sets (the user data folder).
//
// GUI thread only; the cache folder and the proxy style are process-wide.

#include <QMenu>
#include <QPointer>

class QPropertyAnimation;

namespace ui_kit {

class CustomMenu : public QMenu {
    Q_OBJECT
public:
    // The flags and the scale are kept for the creator; the menu's behaviour
    // does not depend on them.
    CustomMenu(bool flag1, bool flag2, bool flag3, QWidget* parent, double scale);

    void setTag(bool tag) { tag_ = tag; }
    bool tag() const { return tag_; }
    double scale() const { return scale_; }

    // Closes at once, or after a 200 ms fade.
    void closeMenu(bool animated);

    // Sets the folder of the arrow images once; later different folders are
    // ignored with a warning.
    static void setCacheDirectory(const QString& directory);
    static QString cacheDirectory();
    // Renders both arrow images for `scale` into the cache folder. Each file
    // is replaced atomically and only when its bytes differ; links in the
    // way are replaced, never followed.
    static void prepareSubmenuArrows(double scale);
    static QString enabledArrowPath();
    static QString disabledArrowPath();

    // Durations, shortened by tests.
    static void setAnimationDurations(int slideMs, int fadeMs);

protected:
    virtual void initStyle();
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private Q_SLOTS:
    void onAboutToShow();
    void onAnimationFinished();

private:
    QWidget* itemWidgetAt(const QPoint& globalPos) const;
    void keepClearOfUpperMenus();
    void switchHover(QWidget* item);
    bool forwardButtonEvent(QMouseEvent* event);

    double scale_;
    bool flag1_;
    bool flag2_;
    bool flag3_;
    bool tag_ = false;
    QPropertyAnimation* showAnimation_;
    QPointer<QWidget> hoveredItem_;
};

// A CustomMenu that remembers the widget that opened it.
class EntryWidgetMenu : public CustomMenu {
    Q_OBJECT
public:
    EntryWidgetMenu(QWidget* entryWidget, bool flag1, bool flag2, bool flag3, QWidget* parent, double scale);

    // Whether the entry widget still exists and holds the global point.
    bool isOnEntryWidget(const QPoint& globalPos) const;

private:
    QPointer<QWidget> entryWidget_;
};

}  // namespace ui_kit
