#include "client_ui/uikit/menu/widgets/menu_scroll_widget.h"

#include "client_ui/uikit/controls/scroll_widgets.h"
#include "client_ui/uikit/menu/new_menu_object.h"

#include <QWheelEvent>

#include <algorithm>

namespace ui_kit {
namespace {}  // namespace

MenuScrollScene::MenuScrollScene(QWidget* parent) : QWidget(parent) {}

void MenuScrollScene::load(NewMenuObject* node, int width) {
    int y = 0;
    for (NewMenuObject* child : node->children()) {
        QWidget* widget = child->ensureWidget(width, this);
        if (!widget) continue;
        widget->setVisible(child->visible);
        if (!child->visible) continue;
        widget->move(0, y);
        y += widget->height();
    }
    contentHeight_ = y + 2;
    for (NewMenuObject* child : node->children()) {
        if (child->depends_on.isEmpty()) continue;
        for (NewMenuObject* other : node->children()) {
            if (other->menu_name == child->depends_on) {
                child->setEnabledState(other->check_state);
                break;
            }
        }
    }
    setFixedSize(width, contentHeight_);
}

void MenuScrollScene::setScrollRange(int minOffset) {
    scrollable_ = true;
    minOffset_ = minOffset;
}

void MenuScrollScene::scrollTo(int y) { move(0, std::clamp(y, minOffset_, 0)); }

void MenuScrollScene::wheelEvent(QWheelEvent* event) {
    if (scrollable_) {
        const int y = std::clamp(this->y() + event->angleDelta().y(), minOffset_, 0);
        move(0, y);
        if (minOffset_ != 0) emit sendMoveScene(double(y) / minOffset_);
    }
    QWidget::wheelEvent(event);
}

MenuScrollViewport::MenuScrollViewport(QWidget* parent) : QWidget(parent), scene_(new MenuScrollScene(this)) {
    scene_->move(0, 0);
    connect(scene_, &MenuScrollScene::sendMoveScene, this, &MenuScrollViewport::onSceneMove);
}

void MenuScrollViewport::load(NewMenuObject* node, int width) {
    maxHeight_ = node->max_height;
    scene_->load(node, width);
    const int content = scene_->contentHeight();
    if (content > maxHeight_ && maxHeight_ > 16) {
        scrollBar_ = new VerticalScrollBar(maxHeight_ - 16, this, double(maxHeight_) / content);
        scrollBar_->move(width - scrollBar_->width() - 4, 8);
        connect(scrollBar_, &VerticalScrollBar::sendVerticalScroll, this, &MenuScrollViewport::onVerticalScroll);
        scene_->setScrollRange(maxHeight_ - content);
    } else {
        // Without a usable maximum the list shows whole.
        maxHeight_ = content;
    }
    setFixedSize(width, maxHeight_);
}

void MenuScrollViewport::onVerticalScroll(double ratio) {
    if (scene_->scrollable()) scene_->scrollTo(int(scene_->minOffset() * ratio));
}

void MenuScrollViewport::onSceneMove(double ratio) {
    if (scrollBar_) scrollBar_->setScrollRatio(ratio);
}

MenuScrollWidget::MenuScrollWidget(int width, NewMenuObject* node, QWidget* parent)
    : MenuItemWidget(parent), node_(node), viewport_(new MenuScrollViewport(this)) {
    setFocusPolicy(Qt::NoFocus);
    viewport_->move(0, 0);
    viewport_->load(node, width);
    setFixedSize(viewport_->size());
}

}  // namespace ui_kit
