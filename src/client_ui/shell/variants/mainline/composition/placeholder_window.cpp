#include "client_ui/shell/variants/mainline/composition/placeholder_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace client_ui::mainline {

PlaceholderWindow::PlaceholderWindow(const QString& className, QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(className);
    setWindowTitle(className);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(className, this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    resize(480, 320);
}

void PlaceholderWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Q_EMIT sigWindowShown();
}

void PlaceholderWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    Q_EMIT sigWindowHidden();
}

void PlaceholderWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized()) Q_EMIT sigWindowMinimized();
}

// Closing a stand-in asks its owner, as the real windows do.
void PlaceholderWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    Q_EMIT sigCloseWindow();
}

}  // namespace client_ui::mainline
