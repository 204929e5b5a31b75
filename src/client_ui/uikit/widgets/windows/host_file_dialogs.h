#pragma once

// Modal file choosers opened over a window of the program. Each closes, as
// if cancelled, when the program hides the window it was opened over (a lock
// or a sign-out), so that no chooser stays in front of the lock screen, and
// each answers nothing when its parent goes while it is open. GUI thread
// only; each call returns once the chooser has closed.

#include <QString>
#include <QStringList>

class QWidget;

namespace ui_kit {

// The folder picked, or an empty text.
QString chooseExistingFolder(QWidget* parent, const QString& caption, const QString& start);

// The existing files picked (one at most unless `several`), or none.
// `filter` is in QFileDialog's form ("Images (*.png *.jpg)"), or empty.
QStringList chooseFilesToOpen(QWidget* parent, const QString& caption, const QString& filter, bool several);

}  // namespace ui_kit
