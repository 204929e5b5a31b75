#pragma once

// The left title of a clone window that shows one screen of a session: a
// screen-kind icon and "device - screen", each part elided so the title
// fits the width the bar offers.
//
// GUI thread only.

#include <QWidget>

namespace ui_kit {
class SvgLabel;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::video_ui {

class ChildWindowTitleWidget : public QWidget {
    Q_OBJECT
public:
    explicit ChildWindowTitleWidget(QWidget* parent);

    void setTitle(const QString& name, const QString& suffix, bool virtualScreen, bool superScreen);
    void setAvailableWidth(int width);
    int preferredWidth() const;
    int textLeft() const { return 40; }

    ui_kit::ThemedLabel* textLabel() const { return text_; }
    ui_kit::SvgLabel* iconLabel() const { return icon_; }

private:
    void updateTitleLayout();
    QString prefix() const;
    int suffixLimit(int prefixWidth) const;

    ui_kit::SvgLabel* icon_;
    ui_kit::ThemedLabel* text_;
    QString name_;
    QString suffix_;
    int availableWidth_ = 0;
};

}  // namespace client_ui::video_ui
