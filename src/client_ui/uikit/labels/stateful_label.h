#pragma once

// A ThemedLabel that reacts to the mouse: other text colours while hovered,
// pressed or selected, a radius per corner, a padding per side and its own
// tooltip colours. Every change rebuilds its style sheet. GUI thread only.

#include "client_ui/uikit/labels/themed_label.h"

#include <array>

namespace ui_kit {

class StatefulLabel : public ThemedLabel {
    Q_OBJECT
    Q_PROPERTY(int verticalPadding READ verticalPadding WRITE setVerticalPadding)
    Q_PROPERTY(int topLeftRadius READ topLeftRadius WRITE setTopLeftRadius)
    Q_PROPERTY(int topRightRadius READ topRightRadius WRITE setTopRightRadius)
    Q_PROPERTY(int bottomLeftRadius READ bottomLeftRadius WRITE setBottomLeftRadius)
    Q_PROPERTY(int bottomRightRadius READ bottomRightRadius WRITE setBottomRightRadius)
    Q_PROPERTY(client::theme::ThemeColorToken hoverTextColor READ hoverTextColor WRITE setHoverTextColor)
    Q_PROPERTY(client::theme::ThemeColorToken pressedTextColor READ pressedTextColor WRITE setPressedTextColor)
    Q_PROPERTY(bool selected READ isSelected WRITE setSelected)
    Q_PROPERTY(client::theme::ThemeColorToken selectedTextColor READ selectedTextColor WRITE setSelectedTextColor)
    Q_PROPERTY(client::theme::ThemeColorToken tooltipBackgroundColor READ tooltipBackgroundColor WRITE
                   setTooltipBackgroundColor)
    Q_PROPERTY(client::theme::ThemeColorToken tooltipBorderColor READ tooltipBorderColor WRITE setTooltipBorderColor)
    Q_PROPERTY(client::theme::ThemeColorToken tooltipTextColor READ tooltipTextColor WRITE setTooltipTextColor)
public:
    explicit StatefulLabel(QWidget* parent = nullptr);
    explicit StatefulLabel(const QString& text, QWidget* parent = nullptr);

    void applyStyle() override;

    void setPaddings(int top, int right, int bottom, int left);
    int verticalPadding() const { return paddings_[0]; }
    void setVerticalPadding(int padding);
    int topLeftRadius() const { return radii_[0]; }
    int topRightRadius() const { return radii_[1]; }
    int bottomLeftRadius() const { return radii_[2]; }
    int bottomRightRadius() const { return radii_[3]; }
    void setTopLeftRadius(int radius) { setRadius(0, radius); }
    void setTopRightRadius(int radius) { setRadius(1, radius); }
    void setBottomLeftRadius(int radius) { setRadius(2, radius); }
    void setBottomRightRadius(int radius) { setRadius(3, radius); }

    ThemeColorToken hoverTextColor() const { return hover_.token; }
    void setHoverTextColor(ThemeColorToken color) { setColor(hover_, color); }
    ThemeColorToken pressedTextColor() const { return pressed_.token; }
    void setPressedTextColor(ThemeColorToken color) { setColor(pressed_, color); }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    ThemeColorToken selectedTextColor() const { return selectedColor_.token; }
    void setSelectedTextColor(ThemeColorToken color) { setColor(selectedColor_, color); }
    ThemeColorToken tooltipBackgroundColor() const { return tipBackground_.token; }
    void setTooltipBackgroundColor(ThemeColorToken color) { setColor(tipBackground_, color); }
    ThemeColorToken tooltipBorderColor() const { return tipBorder_.token; }
    void setTooltipBorderColor(ThemeColorToken color) { setColor(tipBorder_, color); }
    ThemeColorToken tooltipTextColor() const { return tipText_.token; }
    void setTooltipTextColor(ThemeColorToken color) { setColor(tipText_, color); }

    int interactionState() const { return state_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct OptionalColor {
        ThemeColorToken token;
        bool set = false;
    };
    void setRadius(int corner, int radius);
    void setColor(OptionalColor& field, ThemeColorToken color);
    void setState(int state);
    ThemeColorToken currentTextColor() const;

    int state_ = 0;
    std::array<int, 4> paddings_{};  // top, right, bottom, left
    std::array<int, 4> radii_{};     // top-left, top-right, bottom-left, bottom-right
    bool perCornerRadii_ = false;
    OptionalColor hover_{client::theme::kTextBlackAlpha230};
    OptionalColor pressed_{client::theme::kTextBlackAlpha230};
    bool selected_ = false;
    OptionalColor selectedColor_{client::theme::kTextBlackAlpha230};
    OptionalColor tipBackground_{client::theme::kFillTransparent};
    OptionalColor tipBorder_{client::theme::kBorderTransparent};
    OptionalColor tipText_{client::theme::kTextBlackAlpha230};
};

// Whether the host is Windows 11 (rounded window corners); false here.
bool isWindows11OrLater();
bool isWindows11ByBuild();

}  // namespace ui_kit
