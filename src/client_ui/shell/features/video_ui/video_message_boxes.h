#pragma once

// The boxes a session window asks and confirms with: the typed confirm box
// with its "Do not show again" choice (remembered per device and box type),
// the question box, and the frame that carries either over the window.
// Texts that come from the peer or the user (device and screen names) are
// escaped by the callers before they reach these rich-text boxes.
//
// Threading: GUI thread only.

#include <QWidget>
#include <functional>

#include "client_ui/uikit/widgets/windows/global_message_frame.h"


namespace ui_kit {
class CheckBox;
class HtmlLabel;
class SvgLabel;
class TextPushButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::video_ui {

namespace MessageBoxHelper {
enum VideoMessageBoxType : int {
    kDisconnectScreen = 0,
    kQuitControl = 1,
    kCloseScreenTab = 2,
    kRemoveVirtualScreen = 3,
    kRemoveOnlyVirutalScreen = 4,
    kEnterSuperScreen = 5,
    kLeaveSuperScreen = 6,
};
// The type's name, the key its "Do not show again" is stored under; empty
// for a value outside the table.
QString typeName(int type);
}  // namespace MessageBoxHelper

struct VideoMessageBoxOptions {
    QString title;
    QString content;  // rich text
    QString confirmText;
    QString cancelText;
    std::function<void()> onConfirm;
    std::function<void()> onCancel;
    // With the box's "Do not show again" state, when it is confirmed.
    std::function<void(bool)> onNeverShowConfirmed;
};

// A typed confirm box. "Do not show again" counts only when the box is
// confirmed: a ticked box that is cancelled or closed stores nothing.
class VideoMessageBox : public QWidget {
    Q_OBJECT

public:
    explicit VideoMessageBox(QWidget* parent);
    void setup(int type, const VideoMessageBoxOptions& options);
    int type() const { return type_; }
    bool neverShowChecked() const;

Q_SIGNALS:
    void sigCloseWindow();
    void sigConfirmClicked();

public Q_SLOTS:
    void onOkClicked();
    void onCancelClicked();

private:
    int type_ = -1;
    VideoMessageBoxOptions options_;
    ui_kit::ThemedLabel* title_;
    ui_kit::HtmlLabel* content_;
    ui_kit::CheckBox* neverShow_;
    ui_kit::TextPushButton* ok_;
    ui_kit::TextPushButton* cancel_;
};

// An error or question: an optional error icon, a title, a text and up to
// two buttons (an empty button text hides the button). Title, text and
// buttons sit at fixed places; the box grows with the text's height. The
// icon shows until setIconVisible(false), which moves title and text left.
class VideoQuestionMessageBox : public QWidget {
    Q_OBJECT

public:
    explicit VideoQuestionMessageBox(QWidget* parent);
    void setup(const QString& title, const QString& content, const QString& confirmText, const QString& cancelText,
               std::function<void()> onConfirm, std::function<void()> onCancel);
    void setIconVisible(bool visible);

Q_SIGNALS:
    void sigCloseWindow();

public Q_SLOTS:
    void onOkClicked();
    void onCancelClicked();

private:
    std::function<void()> onConfirm_;
    std::function<void()> onCancel_;
    ui_kit::SvgLabel* icon_;
    ui_kit::ThemedLabel* title_;
    ui_kit::HtmlLabel* content_;
    ui_kit::TextPushButton* ok_;
    ui_kit::TextPushButton* cancel_;
};

// The frame over the session window that carries one box; it reports its
// own close.
class VideoMessageFrame : public ui_kit::GlobalMessageFrame {
    Q_OBJECT

public:
    VideoMessageFrame(bool maximized, QWidget* window);
    bool wasMaximized() const { return maximized_; }

Q_SIGNALS:
    void sigWindowClose();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool maximized_;
};

}  // namespace client_ui::video_ui
