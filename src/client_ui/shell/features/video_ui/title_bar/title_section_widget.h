#pragma once

// The left title of a session window's title bar: the application logo (or
// a screen-kind icon) and the title text, cut to the width the bar grants
// and faded out over its last pixels when it does not fit.
//
// GUI thread only.

#include <QWidget>

namespace ui_kit {
class SvgLabel;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::video_ui {

// The icon of a screen's kind: super screen, virtual screen or a real one.
QString screenKindIcon(bool virtualScreen, bool superScreen);

class TitleSectionWidget : public QWidget {
    Q_OBJECT
public:
    TitleSectionWidget(int windowKind, QWidget* parent);

    void showAppTitle(const QString& text);
    void setScreenIcon(bool virtualScreen, bool superScreen);
    void showScreenTitle(const QString& name, const QString& suffix, bool virtualScreen, bool superScreen);
    void setTitleText(const QString& text, bool showToolTip);
    void setMaxTextWidth(int width);
    void setAvailableTextWidth(int width);
    void setTitleSpacing(int gap);
    int titleTextLeft() const;
    int preferredWidth() const;

    const QString& titleText() const { return titleText_; }
    ui_kit::ThemedLabel* titleLabel() const { return titleLabel_; }
    ui_kit::SvgLabel* iconLabel() const { return leftIconLabel_; }
    // The title as it fits into `width`: characters dropped from the end,
    // then one blank when something was dropped.
    QString choppedTitle(int width) const;
    // Width of the faded end of a label `labelWidth` wide.
    static int fadeWidth(int labelWidth);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateTitleLayout();
    int textAdvance(const QString& text) const;

    ui_kit::SvgLabel* leftIconLabel_;
    ui_kit::ThemedLabel* titleLabel_;
    int windowKind_;
    QString titleText_;
    int maxTextWidth_ = 100;
    int availableTextWidth_ = INT_MAX;
};

}  // namespace client_ui::video_ui
