#pragma once

// Modal pages and their frames. GUI thread only.
//
// ModalContentBase: the base of a modal page; it decides whether closing
// needs a confirmation (and its texts) and reacts to the back button.
// ModalBoxFrame: the frame around such a page: a 96-pixel shadow margin, a
// 44-pixel title bar with a back button (hidden until the page asks) and a
// close button, the close confirmation, and further message boxes shown
// over its content.
// ModalBoxFrameWithoutTitle: the same idea with a 40-pixel shadow and no
// title bar.
// QuitQuestionBox: the close confirmation, a dimmed overlay over the
// frame's content area with a confirm box in its middle.

#include "client_ui/uikit/widgets/windows/message_content_widget.h"

#include <QPointer>

namespace ui_kit {

class GlobalMessageFrame;
class SvgPushButton;

class ModalContentBase : public QWidget {
    Q_OBJECT
public:
    explicit ModalContentBase(QWidget* parent = nullptr);
    void setBackBtnVisible(bool visible) { Q_EMIT sigBackBtnVisible(visible); }

    virtual bool needsCloseConfirmation() const;
    virtual void onBackRequested();
    virtual void onCloseConfirmed();
    virtual void closeConfirmationTexts(QString& title, QString& content, QString& confirmText);

Q_SIGNALS:
    void sigCloseWindow();
    void sigBackBtnVisible(bool visible);
};

class ModalBoxFrame : public MessageContentWidget {
    Q_OBJECT
public:
    explicit ModalBoxFrame(QWidget* parent = nullptr);
    // Once per frame.
    void setContent(ModalContentBase* content);
    ModalContentBase* content() const { return content_; }
    SvgPushButton* backButton() const { return backButton_; }
    SvgPushButton* closeButton() const { return closeButton_; }
    GlobalMessageFrame* messageFrame() const { return messageFrame_; }
    QWidget* titleBarForTesting() const { return titleBar_; }

    void showMessageBox(QWidget* box, bool enterConfirms, int buttonId);
    void closeMessageBox();

    QRect dragArea() const override;
    QPoint centeredPositionIn(int width, int height) const override;

Q_SIGNALS:
    void sigWindowMoved();

protected Q_SLOTS:
    void onClose();
    void onBack();
    void onQuitQuestionBoxClose();
    void onConfirmQuitWindow();
    void setBackBtnVisible(bool visible);
    void onEnterKeyPressed(int) {}

protected:
    virtual void onMessageOkClicked(int buttonId);
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool roundCorners_ = false;
    ModalContentBase* content_ = nullptr;
    QPixmap background_;
    QWidget* titleBar_ = nullptr;
    SvgPushButton* backButton_ = nullptr;
    SvgPushButton* closeButton_ = nullptr;
    QSize contentSize_{-1, -1};
    QPointer<GlobalMessageFrame> messageFrame_;
};

class ModalBoxFrameWithoutTitle : public MessageContentWidget {
    Q_OBJECT
public:
    explicit ModalBoxFrameWithoutTitle(QWidget* parent = nullptr);
    void setContent(QWidget* content);
    QRect dragArea() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private Q_SLOTS:
    void onClose() { Q_EMIT sigCloseWindow(); }

private:
    QWidget* content_ = nullptr;
    QPixmap background_;
};

class QuitQuestionBox : public QWidget {
    Q_OBJECT
public:
    QuitQuestionBox(const QString& title, const QString& content, const QString& confirmText, const QRect& geometry,
                    QWidget* parent);
    void setRoundCorners(bool on) { roundCorners_ = on; }

Q_SIGNALS:
    void sigCloseWindow();
    void sigConfirmClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private Q_SLOTS:
    void onCancelClicked();
    void onConfirmClicked() { Q_EMIT sigConfirmClicked(); }

private:
    bool roundCorners_ = true;
};

// For contents that only know themselves: shows a box (wrapped in a
// CommonContentBox) over, or closes the box over, the ModalBoxFrame that is
// the content's parent.
void showBoxInModalFrame(QObject* content, QWidget* box, bool enterConfirms, int buttonId);
void closeBoxInModalFrame(QObject* content);

}  // namespace ui_kit
