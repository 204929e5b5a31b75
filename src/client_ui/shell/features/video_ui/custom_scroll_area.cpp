#include "client_ui/shell/features/video_ui/custom_scroll_area.h"

#include <QScrollBar>

#include "client_ui/uikit/theme/style_sheet_factory.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::video_ui {
namespace {

void paintContainerWhite(QWidget* container) {
    if (!container) return;
    QPalette palette = container->palette();
    palette.setColor(QPalette::Window, ui_kit::themeColor(client::theme::kFillSolidWhite));
    container->setPalette(palette);
    container->setAutoFillBackground(true);
}

}  // namespace

CustomScrollArea::CustomScrollArea(bool widgetResizable, QWidget* parent) : QScrollArea(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setWidgetResizable(widgetResizable);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    const ui_kit::ScrollBarStyle& style = ui_kit::StyleSheetFactory::instance().scrollBarStyle();
    viewport()->setStyleSheet(style.viewportStyle);
    verticalScrollBar()->setStyleSheet(ui_kit::buildVerticalScrollBarStyleSheet(style, false, 10, 10));
    horizontalScrollBar()->setStyleSheet(ui_kit::buildHorizontalScrollBarStyleSheet(style, 10, 10));
    paintContainerWhite(verticalScrollBar()->parentWidget());
    paintContainerWhite(horizontalScrollBar()->parentWidget());
    setViewportMargins(0, 0, 0, 0);
}

int CustomScrollArea::scrollBarExtent() { return ui_kit::StyleSheetFactory::instance().scrollBarStyle().thickness; }

void CustomScrollArea::onTimerOut() { setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff); }

// Plain widget behaviour: entering, leaving and tabbing do not scroll.
void CustomScrollArea::enterEvent(QEvent* event) { QWidget::enterEvent(event); }
void CustomScrollArea::leaveEvent(QEvent* event) { QWidget::leaveEvent(event); }
bool CustomScrollArea::focusNextPrevChild(bool next) { return QWidget::focusNextPrevChild(next); }

}  // namespace client_ui::video_ui
