/*
 * Opens the session menu and the screen-tab menu in the same steps: a method object is made, a
 * tree is loaded with it, the tree is changed to fit the state that object reads, and a root menu
 * is created and handed to runMenu. No pointer to the open menu is kept; both openings mark it
 * with the "is_video_menu" property, by which closeVideoMenu finds it among the top-level widgets.
 * The session menu is also gated by entry name each time it or one of its sub-menus is about to
 * show.
 */
#include "client_ui/shell/features/video_ui/menus/video_menu.h"

#include "client_ui/shell/features/video_ui/menus/new_menu_method_object.h"
#include "client_ui/shell/features/video_ui/menus/session_menu_entries.h"
#include "client_ui/shell/features/video_ui/menus/video_menu_host.h"
#include "client_ui/shell/support/common/menu_lookup.h"
#include "client_ui/uikit/menu/custom_menu.h"
#include "client_ui/uikit/menu/widgets/menu_item_widget.h"
#include "client_ui/uikit/utils/screen_utils.h"
#include "utils/log/log.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidgetAction>

#include <algorithm>

namespace client_ui::video_ui {

namespace {

constexpr char kTag[] = "Client.Control";
// Read by runMenu at each opening, so a change leaves a menu that is already open as it was.
bool g_modal = true;

QObject* findNamedAncestor(QObject* object, const QString& name) {
    for (QObject* o = object; o; o = o->parent()) {
        if (o->objectName() == name) return o;
    }
    return nullptr;
}

// Takes the name of a menu, not of an entry. Entries of these menus skip the name check because
// theirs can be made from data, such as "1920 × 1080" in "resolution_ratio_menu".
bool isKeptMenu(const QString& name) {
    static const QStringList kKept{"display",          "resolution_ratio",  "resolution_ratio_menu", "other_scale",
                                   "other_scale_menu", "translate_quality", "quality_custom",        "screen_scale"};
    return kKept.contains(name);
}

bool isReachableAction(const QString& name) {
    static const QStringList kAllowed{"display",
                                      "switch_next_screen",
                                      "translate_quality",
                                      "screen_scale",
                                      "fullscreen",
                                      "quit_fullscreen",
                                      "volume",
                                      "volume_control",
                                      "mini_window",
                                      "mini_window_opacity",
                                      "mini_window_opacity_control",
                                      "quit_control",
                                      "safety",
                                      "controlled_auto_lock",
                                      "controlled_silent",
                                      "controlled_restore_volume",
                                      "privacy_screen_mode",
                                      "peripheral",
                                      "mouse",
                                      "mouse_mode",
                                      "smart_mouse",
                                      "use_controlled_mouse",
                                      "use_master_control_mouse",
                                      "send_system_shortcuts_to_controlled",
                                      "tools",
                                      "file_transfer",
                                      "view_mode_enable",
                                      "view_mode_toolbar",
                                      "more",
                                      "show_net_status",
                                      "hide_ball"};
    // The prefix lets through privacy entries the list doesn't name, such as
    // "privacy_screen_black_screen".
    return kAllowed.contains(name) || name.startsWith(QLatin1String("privacy_screen_"));
}

// Runs the menu and drops what the opening owned once it closes.
void runMenu(ui_kit::CustomMenu* menu, NewMenuMethodObject* methods, QPoint position) {
    if (!g_modal) {
        // popup() returns at once, so the method object has to live until the menu is destroyed;
        // closing the menu alone does not release it.
        QObject::connect(menu, &QObject::destroyed, methods, &QObject::deleteLater);
        menu->popup(position);
        return;
    }
    // exec() runs a nested event loop in which the content window, the method object's parent, may
    // be destroyed and take the object with it. The guard is then null and the delete below does
    // nothing, where the raw pointer would be deleted twice.
    QPointer<NewMenuMethodObject> guard(methods);
    menu->exec(position);
    menu->deleteLater();
    delete guard.data();
}

}  // namespace

QObject* findVideoMainWindow(QObject* object) { return findNamedAncestor(object, QStringLiteral("VideoMainWindow")); }

QObject* findVideoContentWindow(QObject* object) {
    return findNamedAncestor(object, QStringLiteral("VideoContentWindow"));
}

void showVideoToast(QObject* object, int kind, const QString& text) {
    // VideoMenuHost is no QObject, so qobject_cast can't reach it; dynamic_cast crosses over from
    // the window's QObject side and gives null for null.
    auto* host = dynamic_cast<VideoMenuHost*>(findVideoContentWindow(object));
    if (host && host->hasSessionWindow()) host->showToast(kind, text, 3);
}

// `point` is where the menu's right edge goes, hence the width taken off at the end. With anchors
// at x 700 and 740, width 200 and a window ending at 1000, 740 + 200 fits, so the menu starts at
// 940 - 200 = 740. With the window ending at 900 it doesn't fit, and the menu starts at 700 - 200
// = 500. A start left of the screen is moved to screenLeft.
QPoint videoMenuPosition(QPoint leftAnchor, QPoint rightAnchor, int width, int windowRight, int screenLeft) {
    QPoint point = leftAnchor;
    if (rightAnchor != leftAnchor && rightAnchor.x() + width <= windowRight) {
        point = QPoint(rightAnchor.x() + width, rightAnchor.y());
    }
    return QPoint(std::max(point.x() - width, screenLeft), point.y());
}

void onVideoMenuAboutToShow(QMenu* menu) {
    if (!menu) return;
    const bool keepAll = isKeptMenu(menu->objectName());
    for (QAction* action : menu->actions()) {
        // Can only disable: the entry's present state is part of the condition, so running this
        // again changes nothing and an entry disabled earlier stays so.
        const bool enabled = (keepAll || isReachableAction(action->objectName())) && action->isEnabled();
        action->setEnabled(enabled);
        if (QMenu* submenu = action->menu(); submenu && !submenu->property("video_menu_hooked").toBool()) {
            // The mark keeps a menu that opens repeatedly from connecting its sub-menus again each
            // time. The sub-menu's own entries are left alone until it opens.
            submenu->setProperty("video_menu_hooked", true);
            QObject::connect(submenu, &QMenu::aboutToShow, submenu, [submenu] { onVideoMenuAboutToShow(submenu); });
        }
        // An entry drawn by its own widget gets the same state in the widget, so that the row and
        // its action agree.
        if (auto* widgetAction = qobject_cast<QWidgetAction*>(action)) {
            if (auto* item = qobject_cast<ui_kit::MenuItemWidget*>(widgetAction->defaultWidget())) {
                item->setEnabled(enabled);
                item->setItemEnabled(enabled);
            }
        }
    }
}

void showVideoMenu(int screenIndex, VideoPresenter* presenter, const QString& deviceId, QPoint leftAnchor,
                   QPoint rightAnchor, QWidget* contentWindow, int menuKind) {
    if (menuKind == 4 || !contentWindow) return;
    const double scale = ui_kit::devicePixelRatioOf(contentWindow, true);
    auto* methods = new NewMenuMethodObject(presenter, deviceId, screenIndex, menuKind, contentWindow);
    ui_kit::NewMenuObject* tree = client_ui::common::createMenuFromResource("new_menu.xml", methods, scale);
    if (!tree) {
        ORVO_LOG_ERROR(kTag) << "video_menu_create result=failed reason=root_menu_unavailable";
        // As a child of the content window, the method object would otherwise stay until that
        // window goes.
        delete methods;
        return;
    }
    // The state is read once, before the root menu is created, so later changes in the session
    // don't alter an open menu through this list.
    tree->buildMenu(buildSessionMenuChanges(methods->readState()));
    ui_kit::CustomMenu* menu = tree->createRootMenu(false, QApplication::desktop());
    // Has to be connected before runMenu shows the menu, or the first opening would go ungated.
    QObject::connect(menu, &QMenu::aboutToShow, methods, [menu] { onVideoMenuAboutToShow(menu); });
    menu->setProperty("is_video_menu", true);
    // The window is known here only as a QWidget, so the signal is looked up by name; a window
    // without it just goes without this way of closing.
    if (contentWindow->metaObject()->indexOfSignal("sigCloseMenu()") >= 0) {
        QObject::connect(contentWindow, SIGNAL(sigCloseMenu()), menu, SLOT(close()));
    }
    // The width the menu will show with: its items' width ("menuWidth")
    // leaves out the menu's own margins, and a menu placed by it covers what
    // it opens beside (the floating ball).
    const int width = menu->sizeHint().width();
    QWidget* sessionWindow = qobject_cast<QWidget*>(findVideoMainWindow(contentWindow));
    const int windowRight =
        sessionWindow ? sessionWindow->geometry().right() : contentWindow->window()->geometry().right();
    // Repeats the side choice of videoMenuPosition, because the screen must be known before the
    // position can be held to its left edge.
    QPoint anchor = leftAnchor;
    if (rightAnchor != leftAnchor && rightAnchor.x() + width <= windowRight)
        anchor = {rightAnchor.x() + width, rightAnchor.y()};
    QScreen* screen = QGuiApplication::screenAt(anchor);
    // screenAt() gives null for a point outside every screen, as when the window is partly dragged
    // off; the content window's screen then stands in.
    if (!screen) screen = ui_kit::screenOf(contentWindow, true);
    const int screenLeft = screen ? screen->geometry().left() : 0;
    runMenu(menu, methods, videoMenuPosition(leftAnchor, rightAnchor, width, windowRight, screenLeft));
}

// Opens exactly at `position`, with no fitting by width, and always as menu kind 1.
// onVideoMenuAboutToShow isn't connected, so entries keep the state they were built with.
void showScreenMenu(int screenIndex, VideoPresenter* presenter, const QString& deviceId, QPoint position,
                    QWidget* contentWindow) {
    if (!contentWindow) return;
    const double scale = ui_kit::devicePixelRatioOf(contentWindow, false);
    auto* methods = new NewMenuMethodObject(presenter, deviceId, screenIndex, 1, contentWindow);
    ui_kit::NewMenuObject* tree = client_ui::common::createMenuFromResource("screen_menu.xml", methods, scale);
    if (!tree) {
        ORVO_LOG_ERROR(kTag) << "screen_menu_create result=failed reason=root_menu_unavailable";
        delete methods;
        return;
    }
    tree->buildMenu(buildScreenMenuChanges(methods->readState()));
    ui_kit::CustomMenu* menu = tree->createRootMenu(false, QApplication::desktop());
    menu->setProperty("is_video_menu", true);
    if (contentWindow->metaObject()->indexOfSignal("sigCloseMenu()") >= 0) {
        QObject::connect(contentWindow, SIGNAL(sigCloseMenu()), menu, SLOT(close()));
    }
    runMenu(menu, methods, position);
}

void closeVideoMenu() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Visibility matters because a closed menu keeps its mark until its deferred deletion
        // runs. In the modal case, closing the menu ends exec() in runMenu, which then does the
        // clean-up.
        if (qobject_cast<QMenu*>(widget) && widget->property("is_video_menu").toBool() && widget->isVisible()) {
            widget->close();
            return;
        }
    }
}

void setVideoMenuModalForTesting(bool modal) { g_modal = modal; }

}  // namespace client_ui::video_ui
