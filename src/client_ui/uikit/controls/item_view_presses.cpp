/*
 * Replaces a double click arriving at a view's viewport with a synchronously sent press, using an
 * event filter that the view owns as its parent.
 */
#include "client_ui/uikit/controls/item_view_presses.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QMouseEvent>

namespace ui_kit {
namespace {

// Lives on the view and watches its viewport, where the mouse events arrive.
class DoubleClickToPress : public QObject {
public:
    explicit DoubleClickToPress(QAbstractItemView* view) : QObject(view) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonDblClick) return false;
        const auto* click = static_cast<QMouseEvent*>(event);
        QMouseEvent press(QEvent::MouseButtonPress, click->localPos(), click->windowPos(), click->screenPos(),
                          click->button(), click->buttons(), click->modifiers(), click->source());
        press.setTimestamp(click->timestamp());
        // The copy passes through this same filter, whose type check lets it go on to the view, so
        // there is no recursion.
        QCoreApplication::sendEvent(watched, &press);
        event->setAccepted(press.isAccepted());
        // Stops the original here; otherwise the view would handle both the press and the double
        // click.
        return true;
    }
};

}  // namespace

// Needs a non-null view, and watches only its present viewport, not one set later.
void takeDoubleClicksAsPresses(QAbstractItemView* view) {
    view->viewport()->installEventFilter(new DoubleClickToPress(view));
}

}  // namespace ui_kit
