#pragma once

// Widgets shown as menu entries (default widgets of QWidgetActions). Each
// reads one node of the menu tree (not owned; the node outlives it), paints
// its own hover and pressed background and reports a completed click to the
// node with its item kind. Sizes are device-independent pixels. GUI thread
// only.

#include <QWidget>

namespace ui_kit {

class HtmlLabel;
class NewMenuObject;
class SingleLineOpticallyAlignedLabel;
class SvgLabel;
class ThemedLabel;

// Base of every item widget; mouse events it does not take stay with it.
class MenuItemWidget : public QWidget {
    Q_OBJECT
public:
    explicit MenuItemWidget(QWidget* parent = nullptr);

    // Called by the node when it enables or disables the entry.
    virtual void setItemEnabled(bool enabled) = 0;
    // Called by the node after it changed its check state.
    virtual void refreshCheckState() = 0;
};

enum MenuItemState : int {
    kItemNormal = 0,
    kItemHovered = 1,
    kItemPressed = 2,
    kItemDisabled = 3,
};

// The clickable text entry: optional check mark (left icon), one-line text
// shortened to fit, follow icon with a tip, right icon, notice paragraph.
class MenuTextItemWidget : public MenuItemWidget {
    Q_OBJECT
public:
    MenuTextItemWidget(int width, NewMenuObject* node, QWidget* parent);

    void setItemEnabled(bool enabled) override;
    void refreshCheckState() override;

    int state() const { return state_; }
    bool textElided() const { return textElided_; }
    ThemedLabel* textLabel() const;
    HtmlLabel* noticeLabel() const { return noticeLabel_; }
    SvgLabel* leftIcon() const { return leftIcon_; }
    SvgLabel* rightIcon() const { return rightIcon_; }
    ThemedLabel* shortcutLabel() const { return shortcutLabel_; }
    ThemedLabel* rightTipsLabel() const { return rightTipsLabel_; }

protected:
    // The root item shares the construction without the check mark.
    struct Options {
        int kind = 0;
        bool pressIgnored = false;
        bool mouseTracking = false;
        bool leftIcon = true;
        int defaultTextLeft = 44;
        bool namedText = true;
    };
    MenuTextItemWidget(int width, NewMenuObject* node, QWidget* parent, const Options& options);

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void addShortcutLabel(int width);
    void addRightTipsBadge();

    NewMenuObject* node_;
    int state_ = kItemNormal;
    bool pressIgnored_ = false;
    int kind_ = 0;

private:
    void build(int width, const Options& options);
    void applyTextStyle(bool on);
    void showNotice(bool on);
    void applyDependsOn();

    SvgLabel* leftIcon_ = nullptr;
    SingleLineOpticallyAlignedLabel* textLabel_ = nullptr;
    HtmlLabel* noticeLabel_ = nullptr;
    SvgLabel* followIcon_ = nullptr;
    SvgLabel* rightIcon_ = nullptr;
    ThemedLabel* shortcutLabel_ = nullptr;
    ThemedLabel* rightTipsLabel_ = nullptr;
    bool textElided_ = false;
    int textLeft_ = 44;
};

// "custom_menu": shows hover, never triggers.
class MenuSubmenuItemWidget : public MenuTextItemWidget {
    Q_OBJECT
public:
    MenuSubmenuItemWidget(int width, NewMenuObject* node, QWidget* parent);
};

class MenuRadioItemWidget : public MenuTextItemWidget {
    Q_OBJECT
public:
    MenuRadioItemWidget(int width, NewMenuObject* node, QWidget* parent);
};

class MenuCheckItemWidget : public MenuTextItemWidget {
    Q_OBJECT
public:
    MenuCheckItemWidget(int width, NewMenuObject* node, QWidget* parent);
};

class MenuCommandItemWidget : public MenuTextItemWidget {
    Q_OBJECT
public:
    MenuCommandItemWidget(int width, NewMenuObject* node, QWidget* parent);
};

class MenuRightIconCommandItemWidget : public MenuCommandItemWidget {
    Q_OBJECT
public:
    MenuRightIconCommandItemWidget(int width, NewMenuObject* node, QWidget* parent);
};

// "root_button": a text item without check mark, text at x 16, kind 6.
class MenuRootItemWidget : public MenuTextItemWidget {
    Q_OBJECT
public:
    MenuRootItemWidget(int width, NewMenuObject* node, QWidget* parent);
};

// "label": a passive paragraph with an optional icon.
class MenuLabelWidget : public MenuItemWidget {
public:
    MenuLabelWidget(int width, NewMenuObject* node, QWidget* parent);
    void setItemEnabled(bool) override {}
    void refreshCheckState() override {}
};

// "section_header": a small bold title.
class MenuSectionHeaderWidget : public MenuItemWidget {
public:
    MenuSectionHeaderWidget(int width, NewMenuObject* node, QWidget* parent);
    void setItemEnabled(bool) override {}
    void refreshCheckState() override {}
};

// "split": a one-pixel line.
class MenuSeparatorWidget : public MenuItemWidget {
public:
    MenuSeparatorWidget(int width, QWidget* parent);
    void setItemEnabled(bool) override {}
    void refreshCheckState() override {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Grey cover of a disabled entry, stretched over its parent.
class MenuMaskWidget : public QWidget {
public:
    explicit MenuMaskWidget(QWidget* parent, const QString& image = QString());

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString image_;
};

class MenuDisabledItemMaskWidget : public MenuMaskWidget {
public:
    explicit MenuDisabledItemMaskWidget(QWidget* parent);
};

}  // namespace ui_kit
