#pragma once

// Opening the session menu and the screen-tab menu: each opening builds the
// menu anew from its compiled-in description, adjusted to the session by a
// change list, runs it modally and drops it (method object, tree, menu)
// when it closes. And the lookups every part of the session window uses to
// find its windows by walking up the parent chain.
//
// GUI thread only.

#include <QPoint>
#include <QString>

class QMenu;
class QObject;
class QWidget;
class VideoPresenter;

namespace client_ui::video_ui {

class NewMenuMethodObject;
class VideoMenuHost;
struct SessionMenuState;

// The first of the object and its ancestors named "VideoMainWindow" /
// "VideoContentWindow", or null (also for null).
QObject* findVideoMainWindow(QObject* object);
QObject* findVideoContentWindow(QObject* object);
// The three-second toast of the session window the object lies in.
void showVideoToast(QObject* object, int kind, const QString& text);

// The session menu of the content window; nothing for menu kind 4. The
// menu opens left of `leftAnchor`, or right of `rightAnchor` when that is
// another point and the menu fits left of the session window's right edge.
void showVideoMenu(int screenIndex, VideoPresenter* presenter, const QString& deviceId, QPoint leftAnchor,
                   QPoint rightAnchor, QWidget* contentWindow, int menuKind);
// The right-click menu of a screen tab, at `position`.
void showScreenMenu(int screenIndex, VideoPresenter* presenter, const QString& deviceId, QPoint position,
                    QWidget* contentWindow);
// Closes the open session or screen-tab menu, if any.
void closeVideoMenu();

// Where the session menu of `width` opens for the two anchors, within the
// session window's right edge and the screen's left edge.
QPoint videoMenuPosition(QPoint leftAnchor, QPoint rightAnchor, int width, int windowRight, int screenLeft);

// Disables every action of a (sub-)menu that the session menu does not let
// the user reach, and hooks the menu's sub-menus to do the same when they
// open.
void onVideoMenuAboutToShow(QMenu* menu);

// For tests: the menu is shown without its modal loop and kept open;
// the builder returns at once.
void setVideoMenuModalForTesting(bool modal);

}  // namespace client_ui::video_ui
