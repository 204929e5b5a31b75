#pragma once

// Icon buttons drawn from SVG resources. Four state images are named after
// one resource prefix: ":/" + prefix + "_normal.svg", "_hover.svg",
// "_clicked.svg" and "_disabled.svg". GUI thread only.
//
// SvgPushButton: the icon button of title bars, toolbars, toasts and cards,
// with the kit tooltip on hover and a click signal.
// SvgSelectButton: for buttons that open something (a menu, a panel): a
// click selects it and it keeps its pressed image until the next press or
// until its owner calls refreshHoverStateLater.

#include <QWidget>

class QSvgWidget;

namespace ui_kit {

class SvgPushButton : public QWidget {
    Q_OBJECT
public:
    explicit SvgPushButton(QWidget* parent = nullptr);

    void setIconPrefix(const QString& prefix, bool enabled = true);
    void changeIconPrefix(const QString& prefix, bool enabled = true);
    // A button whose icon is disabled ignores hover and clicks.
    void setIconEnabled(bool enabled);
    bool isIconEnabled() const { return iconEnabled_; }
    void setToolTipText(const QString& text) { toolTipText_ = text; }
    const QString& toolTipText() const { return toolTipText_; }
    // The normal (or disabled) image again, tooltip hidden: for owners whose
    // click handler moved or hid things under the pointer.
    void resetIconState();
    void setEmitOnPress(bool on) { emitOnPress_ = on; }
    void setCheckCursorOnEnter(bool on) { checkCursorOnEnter_ = on; }

    void setVisible(bool visible) override;
    bool isVisibleRequested() const { return visibleRequested_; }

    // The image loaded last (for checks).
    const QString& currentImage() const { return currentImage_; }

Q_SIGNALS:
    void btnClicked();
    void sendHover(bool hover);

protected:
    bool event(QEvent* event) override;

private:
    void load(const QString& path);
    void buildPaths(const QString& prefix);

    QSvgWidget* svg_ = nullptr;
    bool iconEnabled_ = true;
    bool visibleRequested_ = false;
    bool emitOnPress_ = false;
    bool checkCursorOnEnter_ = true;
    QString normal_, hover_, clicked_, disabled_;
    QString toolTipText_;
    QString currentImage_;
};

class SvgSelectButton : public QWidget {
    Q_OBJECT
public:
    explicit SvgSelectButton(QWidget* parent = nullptr);

    void setIconPrefix(const QString& prefix, bool enabled = true);
    void changeIconPrefix(const QString& prefix, bool enabled, bool selected);
    void setIconEnabled(bool enabled);
    void setToolTipText(const QString& text) { toolTipText_ = text; }
    bool isSelected() const { return selected_; }
    // After 10 ms: unselected, hover image when the pointer is over the
    // button, else the normal one. For owners whose menu or panel closed.
    void refreshHoverStateLater();

    const QString& currentImage() const { return currentImage_; }

Q_SIGNALS:
    void btnClicked();

protected:
    bool event(QEvent* event) override;

private:
    void load(const QString& path);

    QSvgWidget* svg_ = nullptr;
    bool iconEnabled_ = true;
    bool selected_ = false;
    QString normal_, hover_, clicked_, disabled_;
    QString toolTipText_;
    QString currentImage_;
};

}  // namespace ui_kit
