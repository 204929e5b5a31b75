#pragma once

// Buttons combining an SVG icon with a text. GUI thread only.
//
// IconTextButton: a 24-pixel-high button in four layouts, styled by one
// widget style sheet whose rules select on its "buttonState" property, so
// the whole look follows one state value.
// MenuEntryButton: the checkable button that opens a menu from the session
// window's title tool bar; it stays checked while its menu is open and
// swallows the click that closes the menu (releaseAfterMenu).

#include <QPushButton>

class QHBoxLayout;

namespace ui_kit {

class SingleLineOpticallyAlignedLabel;
class SvgLabel;

class IconTextButton : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString svgName READ svgName WRITE setSvgName)
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(bool buttonEnabled READ isButtonEnabled WRITE setButtonEnabled)
    Q_PROPERTY(bool buttonAutoResize READ buttonAutoResize WRITE setAutoResize)
public:
    explicit IconTextButton(QWidget* parent = nullptr);
    // Once: type 0 icon-text, 1 text-icon, 2 large centred, 3 small centred.
    void setup(int type, const QString& svgName, const QString& text);
    const QString& svgName() const { return svgName_; }
    void setSvgName(const QString& name);
    QString text() const;
    void setText(const QString& text);
    bool isButtonEnabled() const { return state_ != 3; }
    void setButtonEnabled(bool enabled);
    bool buttonAutoResize() const { return autoResize_; }
    void setAutoResize(bool on);

    int state() const { return state_; }
    SvgLabel* icon() const { return icon_; }
    SingleLineOpticallyAlignedLabel* label() const { return label_; }

Q_SIGNALS:
    void sigButtonClicked();

protected:
    bool event(QEvent* event) override;

private:
    void buildSheets();
    void applyState(int state);
    void updateButtonState();

    int type_ = 0;
    QString svgName_;
    int state_ = 0;
    QHBoxLayout* layout_ = nullptr;
    SvgLabel* icon_ = nullptr;
    SingleLineOpticallyAlignedLabel* label_ = nullptr;
    QString widgetSheet_;
    QString labelSheets_[4];
    QSize iconSize_{20, 20};
    bool autoResize_ = false;
};

class MenuEntryButton : public QPushButton {
    Q_OBJECT
public:
    explicit MenuEntryButton(QWidget* parent = nullptr);
    explicit MenuEntryButton(const QString& text, QWidget* parent = nullptr);
    void setText(const QString& text);
    void setIconName(const QString& name);
    void releaseAfterMenu();
    void setEmitOnlyWhenChecked(bool on) { emitOnlyWhenChecked_ = on; }
    bool isBlocked() const { return blocked_; }
    int visualState() const { return state_; }

    static void setBlockMsForTesting(int ms);

Q_SIGNALS:
    void btnClicked();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool blocked_ = false;
    bool emitOnlyWhenChecked_ = true;
    int state_ = 0;
    QString normalIcon_, hoverIcon_, clickedIcon_;
};

}  // namespace ui_kit
