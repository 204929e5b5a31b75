#pragma once

// The kit's text buttons. GUI thread only.
//
// TextPushButton: the standard text button of dialogs and pages, in one of
// four prepared looks, sized from its text.
// TransparentTextButton: a flat button drawn only as text (a link, the
// verification-code request, the outlined cancel of cloud operations).
// LoadingButton: a TextPushButton that swaps itself, in place, for a page
// looking like the pressed button with a spinner while its action runs; its
// modal form is an 80 x 80 card with a spinner and a short text.

#include <QPushButton>

class QStackedLayout;

namespace ui_kit {

class SpinIconWidget;
class ThemedLabel;

class TextPushButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(ButtonType buttonType READ buttonType WRITE setButtonType)
    Q_PROPERTY(int textPixelSize READ textPixelSize WRITE setTextPixelSize)
public:
    enum ButtonType { kPrimary = 0, kSecondary = 1, kGhost = 2, kTertiary = 3 };
    Q_ENUM(ButtonType)

    explicit TextPushButton(QWidget* parent = nullptr);
    void setButtonType(ButtonType type);
    ButtonType buttonType() const { return type_; }
    // 0 or less: 14.
    void setTextPixelSize(int pixels);
    int textPixelSize() const { return textPixelSize_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void applyStyle();
    ButtonType type_ = kPrimary;
    int textPixelSize_ = 14;
};

class TransparentTextButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(ButtonType buttonType READ buttonType WRITE setButtonType)
    Q_PROPERTY(int textPixelSize READ textPixelSize WRITE setTextPixelSize)
    Q_PROPERTY(bool underlineOnHover READ underlineOnHover WRITE setUnderlineOnHover)
public:
    enum ButtonType { kLinkButton = 0, kVerificationCode = 1, kCloudOperationCancel = 2 };
    Q_ENUM(ButtonType)

    explicit TransparentTextButton(QWidget* parent = nullptr);
    void setButtonType(ButtonType type);
    ButtonType buttonType() const { return type_; }
    void setTextPixelSize(int pixels);
    int textPixelSize() const { return textPixelSize_; }
    void setUnderlineOnHover(bool on);
    bool underlineOnHover() const { return underlineOnHover_; }

private:
    void rebuildStyleSheet();
    ButtonType type_ = kLinkButton;
    int textPixelSize_ = 14;
    bool underlineOnHover_ = false;
};

class LoadingButton : public QWidget {
    Q_OBJECT
    Q_PROPERTY(ButtonType buttonType READ buttonType WRITE setButtonTypeProperty)
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(bool buttonEnabled READ isButtonEnabled WRITE setButtonEnabled)
    Q_PROPERTY(int textPixelSize READ textPixelSize WRITE setTextPixelSize)
public:
    enum ButtonType { kPrimary = 0, kSecondary = 1, kGhost = 2 };
    Q_ENUM(ButtonType)

    explicit LoadingButton(QWidget* parent = nullptr);
    void setButtonType(ButtonType type);
    ButtonType buttonType() const { return static_cast<ButtonType>(type_); }
    void setText(const QString& text);
    QString text() const;
    void setButtonEnabled(bool enabled);
    bool isButtonEnabled() const;
    void setTextPixelSize(int pixels);
    int textPixelSize() const;
    void setLoading(bool loading);
    bool isLoading() const { return loading_; }
    void showModalLoading(const QString& text);
    void setModalText(const QString& text);

    TextPushButton* button() const { return button_; }
    SpinIconWidget* spinner() const { return spinner_; }
    QWidget* overlay() const { return overlay_; }
    ThemedLabel* modalTextLabel() const { return modalText_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setButtonTypeProperty(ButtonType type);
    void applyType(int type);
    void styleOverlay();
    QString spinnerImage() const;
    void layoutChildren();

    QStackedLayout* pages_;
    TextPushButton* button_;
    QWidget* overlay_;
    SpinIconWidget* spinner_ = nullptr;
    ThemedLabel* modalText_ = nullptr;
    int modalForm_ = 0;
    int type_ = kPrimary;
    bool loading_ = false;
    bool spinnerCreated_ = false;
};

}  // namespace ui_kit
