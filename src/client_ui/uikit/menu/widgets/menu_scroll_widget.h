#pragma once

// "scroll_menu": a long list of choices (resolutions, scales) shown as item
// widgets stacked in a viewport of at most `max_height`, scrolled by the wheel
// and by the kit's thin scroll bar. GUI thread only.

#include "client_ui/uikit/menu/widgets/menu_item_widget.h"

namespace ui_kit {

class VerticalScrollBar;

class MenuScrollScene : public QWidget {
    Q_OBJECT
public:
    explicit MenuScrollScene(QWidget* parent);

    // Stacks the node's visible children and applies their dependencies.
    void load(NewMenuObject* node, int width);
    void scrollTo(int y);

    int contentHeight() const { return contentHeight_; }
    bool scrollable() const { return scrollable_; }
    int minOffset() const { return minOffset_; }
    void setScrollRange(int minOffset);

Q_SIGNALS:
    void sendMoveScene(double ratio);

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    int contentHeight_ = 0;
    bool scrollable_ = false;
    int minOffset_ = 0;
};

class MenuScrollViewport : public QWidget {
    Q_OBJECT
public:
    explicit MenuScrollViewport(QWidget* parent);

    void load(NewMenuObject* node, int width);
    MenuScrollScene* scene() const { return scene_; }
    VerticalScrollBar* scrollBar() const { return scrollBar_; }

private Q_SLOTS:
    void onVerticalScroll(double ratio);
    void onSceneMove(double ratio);

private:
    int maxHeight_ = 0;
    MenuScrollScene* scene_;
    VerticalScrollBar* scrollBar_ = nullptr;
};

class MenuScrollWidget : public MenuItemWidget {
    Q_OBJECT
public:
    MenuScrollWidget(int width, NewMenuObject* node, QWidget* parent);

    void setItemEnabled(bool) override {}
    void refreshCheckState() override {}
    MenuScrollViewport* viewport() const { return viewport_; }

private:
    NewMenuObject* node_;
    MenuScrollViewport* viewport_;
};

}  // namespace ui_kit
