#pragma once

// The kit's confirm box and error notice: fixed-width contents that a host
// frame shows (they draw no frame of their own) and that report through
// signals; hosts close them on sigCloseWindow. They never close themselves.
//
// The content text is rich text by contract: callers escape outside texts,
// or use setPlainMessage, which escapes them here. GUI thread only.

#include "client_ui/uikit/theme/theme_color_token.h"

#include "client_ui/uikit/boxes/box_title.h"

#include <QWidget>

class QCheckBox;

namespace ui_kit {

class ZrbMultiLineTextEdit;

class HtmlLabel;
class PngLabel;
class SpinIconWidget;
class SvgLabel;
class TextPushButton;
class ThemedLabel;

class CommandMessageBox : public QWidget {
    Q_OBJECT
public:
    explicit CommandMessageBox(QWidget* parent = nullptr);

    // Lays the box out for its texts; callers pass 400 as the width and set
    // the options below first. An empty confirm text hides that button.
    void setMessage(const QString& title, const QString& content, const QString& confirmText, int contentWidth = 400);
    // The same with title and content shown literally.
    void setPlainMessage(const QString& title, const QString& content, const QString& confirmText,
                         int contentWidth = 400);
    // Empty: a single right-hand confirm button.
    void setCancelText(const QString& text);
    // On (the default), confirming greys the box and shows a spinner until
    // the host closes it; off, confirming closes (with close on button).
    void setLoadingOnConfirm(bool on) { loadingOnConfirm_ = on; }
    void setCloseOnButton(bool on) { closeOnButton_ = on; }
    void setIcon(const QString& name);
    void setPngIcon(const QString& name);
    void showIcon(bool visible, bool png);
    void setIconSpace(bool space);
    void adjustContent(int contentShift, int heightIncrease);
    void setCheckBoxVisible(bool visible);
    void setCheckBoxText(const QString& text);
    bool isCheckBoxChecked() const;
    void emitCloseWindow() { Q_EMIT sigCloseWindow(); }

    // Title layout options, read by the next setMessage: a wrapped title of
    // at most maxLines lines whose marker is shortened until it fits.
    void setMultiLineTitle(bool on) { titleOptions_.multiLine = on; }
    void setTitleMaxLines(int lines) { titleOptions_.maxLines = lines; }
    void setTitleElisionMarker(const QString& marker) { titleOptions_.elisionMarker = marker; }
    ZrbMultiLineTextEdit* titleEditor() const { return titleEditor_; }

    static QFont titleFont();
    static int titleTextWidth() { return 400; }

    ThemedLabel* titleLabel() const { return title_; }
    HtmlLabel* contentLabel() const { return content_; }
    TextPushButton* okButton() const { return ok_; }
    TextPushButton* cancelButton() const { return cancel_; }
    QWidget* loadingWidget() const { return loading_; }
    SpinIconWidget* spinner() const { return spinner_; }

Q_SIGNALS:
    void sigCloseWindow();
    void sigConfirmClicked();
    void sigCancelClicked();

private Q_SLOTS:
    void onOkClicked();
    void onCancelClicked();

private:
    void setContentText(client::theme::ThemeColorToken color);
    void moveTextsForIcon(bool visible);
    void enterLoadingState();

    ThemedLabel* title_;
    ZrbMultiLineTextEdit* titleEditor_;
    BoxTitleOptions titleOptions_;
    HtmlLabel* content_;
    TextPushButton* ok_;
    TextPushButton* cancel_;
    QWidget* loading_;
    SpinIconWidget* spinner_;
    SvgLabel* icon_;
    PngLabel* pngIcon_;
    QCheckBox* checkBox_;
    QString contentText_;
    bool loadingOnConfirm_ = true;
    bool titleEmpty_ = false;
    bool contentEmpty_ = false;
    bool closeOnButton_ = true;
    bool pngIconChosen_ = false;
    bool checkBoxVisible_ = false;
};

class ErrorMessageBox : public QWidget {
    Q_OBJECT
public:
    explicit ErrorMessageBox(QWidget* parent = nullptr);
    void setMessage(const QString& title, const QString& content);
    void setPlainMessage(const QString& title, const QString& content);
    void setButtonText(const QString& text);

    ThemedLabel* titleLabel() const { return title_; }
    HtmlLabel* contentLabel() const { return content_; }
    TextPushButton* button() const { return button_; }

Q_SIGNALS:
    void sigCloseWindow();

private Q_SLOTS:
    void onCancelClicked() { Q_EMIT sigCloseWindow(); }

private:
    HtmlLabel* content_;
    ThemedLabel* title_;
    TextPushButton* button_;
    SvgLabel* icon_;
};

// The paragraph both boxes put their content in.
QString messageParagraph(client::theme::ThemeColorToken color, const QString& content);

}  // namespace ui_kit
