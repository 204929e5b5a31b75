#pragma once

// Helpers of the menu tests: one arrow cache folder per test program, and
// finding the widget of an entry in an open menu.

#include "client_ui/uikit/menu/custom_menu.h"
#include "tests/support/temp_dir.h"

#include <QAction>
#include <QMenu>

namespace menu_test {

inline const orvo_test::TempDir& cacheFolder() {
    static orvo_test::TempDir folder;
    ui_kit::CustomMenu::setCacheDirectory(QString::fromStdString(folder.path().string()));
    return folder;
}

inline QAction* actionNamed(QMenu* menu, const QString& name) {
    for (QAction* action : menu->actions()) {
        if (action->objectName() == name) return action;
    }
    return nullptr;
}

}  // namespace menu_test
