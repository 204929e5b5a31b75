#pragma once

// The small icon-and-text button of the history card's title row ("clear
// records"). It paints a rounded hover and pressed background and reports
// a click only when the left button is released over it. GUI thread only.

#include <QWidget>

namespace ui_kit {
class SvgLabel;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::remote_assist {

class HistoryActionButton : public QWidget {
    Q_OBJECT
public:
    explicit HistoryActionButton(QWidget* parent = nullptr);

    void setIconName(const QString& name);
    // Refits the width to the text.
    void setButtonText(const QString& text);
    QString buttonText() const;
    int visualState() const { return state_; }

Q_SIGNALS:
    void sigClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setVisualState(int state);

    ui_kit::SvgLabel* icon_ = nullptr;
    ui_kit::ThemedLabel* label_ = nullptr;
    int state_ = 0;  // 0 normal, 1 hovered, 2 pressed
};

}  // namespace client_ui::remote_assist
