#pragma once

// A transparent cover that takes the mouse input meant for what lies under
// it, for owners that load something and must not be clicked meanwhile. The
// owner gives it its geometry, raises and shows it. GUI thread only.

#include <QWidget>

namespace ui_kit {

class LoadingBlockerWidget : public QWidget {
    Q_OBJECT
public:
    explicit LoadingBlockerWidget(QWidget* parent = nullptr);
};

}  // namespace ui_kit
