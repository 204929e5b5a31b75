#pragma once

// The prompt in which the user types the partner's verification code when a
// connection asks for one. Input state (Connect enabled from 8 characters),
// waiting state after a submit (spinner, nothing editable) and an error
// state that the owner switches on with showPasswordError when the partner
// refused the code. It only reports what was typed; the owner closes it
// through closeWindow. GUI thread only.

#include <QWidget>

namespace ui_kit {
class LineEditWidget;
class SpinIconWidget;
class TextPushButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::remote_assist {

class PasswordInputWidget : public QWidget {
    Q_OBJECT
public:
    explicit PasswordInputWidget(QWidget* parent = nullptr);

    // Call once, right after construction. A non-empty preset code is
    // submitted by itself 500 ms later unless the prompt is gone by then.
    void init(const QString& controlledId, const QString& presetCode);
    void showPasswordError();
    void closeWindow();

    QString controlledId() const { return controlledId_; }
    bool isWaiting() const;

Q_SIGNALS:
    void sigCloseWindow();
    void sigCancelClicked();
    void sigInputedText(QString controlled_id, QString code);

private Q_SLOTS:
    void onTextChanged(const QString& text);
    void onOkClicked();
    void onCancelClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setWaiting(bool waiting);
    void setErrorShown(bool shown);

    QString controlledId_;
    ui_kit::ThemedLabel* title_ = nullptr;
    ui_kit::ThemedLabel* notice_ = nullptr;
    ui_kit::LineEditWidget* edit_ = nullptr;
    ui_kit::ThemedLabel* error_ = nullptr;
    QWidget* loading_ = nullptr;
    ui_kit::SpinIconWidget* spinner_ = nullptr;
    ui_kit::TextPushButton* ok_ = nullptr;
    ui_kit::TextPushButton* cancel_ = nullptr;
};

}  // namespace client_ui::remote_assist
