#pragma once

// The confirm box with a third button: confirm (primary), done and cancel
// (secondary) in one row, under a title, a rich-text content, an optional
// second paragraph and an optional check box. Confirming waits like the
// command box (done stays usable); hosts close it on sigCloseWindow.
// Content texts are rich text by contract (see setPlainMessage).
// GUI thread only.

#include "client_ui/uikit/boxes/box_title.h"

#include <QWidget>

class QCheckBox;

namespace ui_kit {

class ZrbMultiLineTextEdit;

class HtmlLabel;
class SpinIconWidget;
class TextPushButton;
class ThemedLabel;

class TripleCommandBox : public QWidget {
    Q_OBJECT
public:
    explicit TripleCommandBox(QWidget* parent = nullptr);

    void setMessage(const QString& title, const QString& content, const QString& confirmText, const QString& doneText);
    void setPlainMessage(const QString& title, const QString& content, const QString& confirmText,
                         const QString& doneText);
    void setLoadingOnConfirm(bool on) { loadingOnConfirm_ = on; }
    void setCloseOnButton(bool on) { closeOnButton_ = on; }
    void setSubContent(const QString& text) { subContentText_ = text; }
    void setCheckBoxVisible(bool visible);
    void setCheckBoxText(const QString& text);
    void emitCloseWindow() { Q_EMIT sigCloseWindow(); }
    // Title layout options, read by the next setMessage: a wrapped title of
    // at most maxLines lines whose marker is shortened until it fits.
    void setMultiLineTitle(bool on) { titleOptions_.multiLine = on; }
    void setTitleMaxLines(int lines) { titleOptions_.maxLines = lines; }
    void setTitleElisionMarker(const QString& marker) { titleOptions_.elisionMarker = marker; }
    ZrbMultiLineTextEdit* titleEditor() const { return titleEditor_; }

    static QFont titleFont();
    static int titleTextWidth() { return 424; }

    ThemedLabel* titleLabel() const { return title_; }
    HtmlLabel* contentLabel() const { return content_; }
    HtmlLabel* subContentLabel() const { return subContent_; }
    TextPushButton* okButton() const { return ok_; }
    TextPushButton* doneButton() const { return done_; }
    TextPushButton* cancelButton() const { return cancel_; }
    QWidget* loadingWidget() const { return loading_; }
    QCheckBox* checkBox() const { return checkBox_; }

Q_SIGNALS:
    void sigCloseWindow();
    void sigConfirmClicked();
    void sigDoneClicked();
    void sigCancelClicked();
    void sigCheckBoxtoggled(bool checked);

private Q_SLOTS:
    void onOkClicked();
    void onDoneClicked();
    void onCancelClicked();

private:
    void enterLoadingState();

    ThemedLabel* title_;
    ZrbMultiLineTextEdit* titleEditor_;
    BoxTitleOptions titleOptions_;
    HtmlLabel* content_;
    TextPushButton* ok_;
    TextPushButton* cancel_;
    QWidget* loading_;
    SpinIconWidget* spinner_;
    TextPushButton* done_;
    HtmlLabel* subContent_;
    QCheckBox* checkBox_;
    QString contentText_;
    QString subContentText_;
    bool plainSubContent_ = false;
    bool loadingOnConfirm_ = true;
    bool titleEmpty_ = false;
    bool contentEmpty_ = false;
    bool closeOnButton_ = true;
    bool checkBoxVisible_ = false;
};

}  // namespace ui_kit
