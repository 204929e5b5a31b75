#include "client_ui/uikit/widgets/windows/window_veil.h"

#include "client_ui/uikit/theme/theme_color.h"

#include <QEvent>
#include <QPainter>

namespace ui_kit {

WindowVeil::WindowVeil(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("WindowVeil"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(window->rect());
    hide();
    window->installEventFilter(this);
}

bool WindowVeil::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return false;
}

void WindowVeil::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), themeColor(client::theme::kFillBlackAlpha77));
}

}  // namespace ui_kit
