#pragma once

// The middle strip of a notification card: a 48-pixel icon beside a title
// and, when there is one, a detail text. GUI thread only.

#include <QWidget>

namespace ui_kit {
class SvgLabel;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::notify_center {

class NotifyMiddleWidget : public QWidget {
    Q_OBJECT
public:
    explicit NotifyMiddleWidget(QWidget* parent);

    // Builds the strip; called once. No detail label is made for an empty
    // detail text.
    void setup(const QString& svgName, const QString& title, const QString& detail);
    // Replaces the texts; the detail only when setup made a detail label.
    void setTexts(const QString& svgName, const QString& title, const QString& detail);

    ui_kit::SvgLabel* iconLabel() const { return icon_; }
    ui_kit::ThemedLabel* titleLabel() const { return title_; }
    ui_kit::ThemedLabel* detailLabel() const { return detail_; }

private:
    ui_kit::SvgLabel* icon_ = nullptr;
    ui_kit::ThemedLabel* title_ = nullptr;
    ui_kit::ThemedLabel* detail_ = nullptr;
};

}  // namespace client_ui::notify_center
