#include "client_ui/uikit/widgets/windows/window_place.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace ui_kit {
namespace {

// Watches the window from its show to its first exposure.
class PlaceKeeper : public QObject {
public:
    PlaceKeeper(QWidget* window, const QPoint& place) : QObject(window), window_(window), place_(place) {
        setObjectName(QStringLiteral("ui_kit_place_keeper"));
        window->installEventFilter(this);
        window->windowHandle()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_) {
            // The window system's own reports of the place are spontaneous.
            if (event->type() == QEvent::Move && !event->spontaneous()) place_ = window_->pos();
            if (event->type() == QEvent::Hide) finish();
        } else if (event->type() == QEvent::Expose && window_->windowHandle()->isExposed()) {
            if (window_->pos() != place_) window_->move(place_);
            finish();
        }
        return false;
    }

private:
    void finish() {
        window_->removeEventFilter(this);
        window_->windowHandle()->removeEventFilter(this);
        deleteLater();
    }

    QWidget* window_;
    QPoint place_;
};

}  // namespace

void showAt(QWidget* window, const QPoint& topLeft) {
    delete window->findChild<PlaceKeeper*>(QStringLiteral("ui_kit_place_keeper"), Qt::FindDirectChildrenOnly);
    const bool mapping = !window->isVisible();
    window->move(topLeft);
    window->show();
    if (mapping && window->windowHandle() != nullptr) new PlaceKeeper(window, topLeft);
}

}  // namespace ui_kit
