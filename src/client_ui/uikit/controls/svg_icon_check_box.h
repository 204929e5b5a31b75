#pragma once

// A check box that draws its box as one of two SVG images and its text in
// the kit's fixed check-box font and colours, independent of the platform
// style. Text, state and enabled state go through QCheckBox's own setters;
// its signals (stateChanged, toggled, clicked) are the only ones.
// GUI thread only.

#include "client_ui/uikit/theme/theme_color_token.h"

#include <QCheckBox>
#include <QFont>
#include <QString>

namespace ui_kit {

class SvgIconCheckBox : public QCheckBox {
public:
    explicit SvgIconCheckBox(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The image for the current state: the checked image also while an
    // unchecked box is held down, so the press shows what a release does.
    const QString& currentIcon() const;

    int iconSize_ = 16;
    int spacing_ = 4;
    QString checkedIcon_;
    QString uncheckedIcon_;
    QFont font_;
    client::theme::ThemeColorToken textColor_ = client::theme::ThemeColorToken::kTextBlackAlpha154;
    client::theme::ThemeColorToken disabledTextColor_ = client::theme::ThemeColorToken::kTextBlackAlpha89;
};

}  // namespace ui_kit
