#pragma once

// The terminal window's two dialogs, plain child widgets the window puts on
// its dimming overlay. Neither sends anything itself: they report what was
// typed, exactly as typed, and show the errors they are told.
// - TerminalPasswordDialog: the controlled device's account password.
// - TerminalRenameDialog: a session's new name (at most 40 code points, no
//   control characters, none of < > : " / \ | ? *), with a live count.
//
// Threading: GUI thread only.

#include <QString>
#include <QWidget>

namespace ui_kit {
class LineEditWidget;
class SvgPushButton;
class TextPushButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::terminal {

class TerminalPasswordDialog : public QWidget {
    Q_OBJECT
public:
    explicit TerminalPasswordDialog(bool unlocksDevice, QWidget* parent = nullptr);
    void showError(const QString& text);
    void clearError();
    QString text() const;
    bool passwordVisible() const { return passwordVisible_; }

Q_SIGNALS:
    void submitted(QString password);
    void cancelled();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showNormalLook();

    QWidget* content_;
    ui_kit::ThemedLabel* title_;
    ui_kit::ThemedLabel* description_;
    ui_kit::LineEditWidget* input_;
    ui_kit::SvgPushButton* visibilityButton_;
    ui_kit::TextPushButton* confirmButton_;
    QString descriptionText_;
    bool passwordVisible_ = false;
};

class TerminalRenameDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxNameLength = 40;

    explicit TerminalRenameDialog(QWidget* parent = nullptr);
    void setInitialName(const QString& name);
    void setError(const QString& text);
    void clearError();
    QString text() const;

    // The UTF-16 unit is one of the nine reserved characters or a control character.
    static bool isForbiddenNameUnit(QChar unit);

Q_SIGNALS:
    void submitted(QString text);
    void cancelled();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void validateName(const QString& text);
    void updateCount(const QString& text);
    void sanitizeEditedText();

    ui_kit::ThemedLabel* title_;
    ui_kit::ThemedLabel* caption_;
    ui_kit::LineEditWidget* input_;
    ui_kit::ThemedLabel* error_;
    ui_kit::ThemedLabel* count_;
    ui_kit::TextPushButton* saveButton_;
    ui_kit::TextPushButton* cancelButton_;
};

}  // namespace client_ui::terminal
