#pragma once

// The file-transfer window's own title row: the title text and the
// minimise, maximise/restore and close buttons. It only emits; the window
// acts and tells it the new state through setMaximized. Beside it, the
// placement helpers the session window manager uses to put a window back
// on a screen.
//
// Threading: GUI thread only.

#include <QPoint>
#include <QSize>
#include <QWidget>

class QScreen;

namespace ui_kit {
class HtmlLabel;
class SvgPushButton;
}  // namespace ui_kit

namespace client_ui::file_transfer {

class FileTransferTitle : public QWidget {
    Q_OBJECT
public:
    explicit FileTransferTitle(QWidget* parent = nullptr);
    void setMaximized(bool maximized);
    bool isMaximizedShown() const { return maximized_; }
    ui_kit::HtmlLabel* titleLabel() const { return title_; }
    ui_kit::SvgPushButton* minButton() const { return min_; }
    ui_kit::SvgPushButton* maxButton() const { return max_; }
    ui_kit::SvgPushButton* closeButton() const { return close_; }

Q_SIGNALS:
    void sendMinBtnClicked();
    void sendMaxBtnClicked();
    void sendRestoreBtnClicked();
    void sendCloseBtnClicked();

public Q_SLOTS:
    void onMaxRetoreBtnClicked();

private:
    ui_kit::HtmlLabel* title_;
    ui_kit::SvgPushButton* min_;
    ui_kit::SvgPushButton* max_;
    ui_kit::SvgPushButton* close_;
    bool maximized_ = false;
};

struct WindowPlacement {
    QSize size;
    QPoint position;
    QScreen* screen = nullptr;
};

// The text elided in "Microsoft YaHei UI" at a pixel size.
QString elideText(const QString& text, Qt::TextElideMode mode, int pixelSize, int width, bool* elided);
void applyWindowPlacement(QWidget* widget, const WindowPlacement& placement);
// Whether the screen's available area holds the widget, edges included.
bool isInsideScreen(QWidget* widget, QScreen* screen);

}  // namespace client_ui::file_transfer
