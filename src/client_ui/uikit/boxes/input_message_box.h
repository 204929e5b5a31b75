#pragma once

// The kit's one-line prompt (renaming a device): a title, an input field
// with a maximum length, a notice of that maximum, a live "n/N" counter and
// confirm and cancel buttons. Confirming switches the box into a waiting
// state and hands the text over (sigInputedText); the host performs the
// action and closes the box. Cancel asks the host to close it.
//
// Confirming (button, Return or Enter) needs a non-empty text that passes
// the field's pattern and a box that is not already waiting, so that no
// empty name and no second request go out. GUI thread only.

#include <QWidget>

namespace ui_kit {

class LineEditWidget;
class SpinIconWidget;
class TextPushButton;
class ThemedLabel;

class InputMessageBox : public QWidget {
    Q_OBJECT
public:
    explicit InputMessageBox(QWidget* parent = nullptr);

    // Once, right after construction.
    void setup(const QString& title, const QString& text, int maxLength, const QString& confirmText);
    void setInputPattern(const QString& pattern, bool uppercase);
    void emitCloseWindow() { Q_EMIT sigCloseWindow(); }
    bool isWaiting() const { return waiting_; }

    ThemedLabel* titleLabel() const { return title_; }
    ThemedLabel* noticeLabel() const { return notice_; }
    ThemedLabel* countLabel() const { return count_; }
    LineEditWidget* lineEdit() const { return edit_; }
    TextPushButton* okButton() const { return ok_; }
    TextPushButton* cancelButton() const { return cancel_; }
    QWidget* loadingWidget() const { return loading_; }

Q_SIGNALS:
    void sigCloseWindow();
    void sigInputedText(QString text);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private Q_SLOTS:
    void onTextChanged(const QString& text);
    void onOkClicked();
    void onCancelClicked() { Q_EMIT sigCloseWindow(); }

private:
    bool canConfirm() const;
    void updateCountText(int length);
    void enterLoadingState();

    ThemedLabel* title_;
    ThemedLabel* notice_;
    ThemedLabel* count_;
    LineEditWidget* edit_;
    TextPushButton* ok_;
    TextPushButton* cancel_;
    QWidget* loading_;
    SpinIconWidget* spinner_;
    int maxLength_ = 0;
    bool waiting_ = false;
};

}  // namespace ui_kit
