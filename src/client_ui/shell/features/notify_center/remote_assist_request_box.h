#pragma once

// Asks the local user to allow or decline an incoming remote-assistance
// request, declining by itself when its count-down runs out. Made from a
// request of type 1, subtype 4: `id` is the control id, `text` the
// requester's name. The answer goes to the home window; one request gets one
// answer, and the buttons are disabled as soon as it is given. GUI thread
// only.

#include "client_ui/shell/features/notify_center/notify_content_base.h"
#include "client_ui/shell/features/notify_center/notify_message.h"

namespace client_ui::notify_center {

class NotifyBottomWidget;
class NotifyMiddleWidget;
class NotifyTitleWidget;

class RemoteAssistRequestBox : public NotifyContentBase {
    Q_OBJECT
public:
    RemoteAssistRequestBox(const NotifyMessage& message, QWidget* parent);

    // Same subtype and same control id.
    bool matches(const NotifyMessage& message) override;
    // "refuse-connect" declines; any other command closes without an answer.
    void handleCommand(const NotifyMessage& message) override;
    // A later request took this box's place: declined, as when the
    // count-down runs out, so that the requester is not left waiting.
    void handleReplaced() override;

    bool isAnswered() const { return answered_; }
    NotifyTitleWidget* titleWidget() const { return title_; }
    NotifyMiddleWidget* middleWidget() const { return middle_; }
    NotifyBottomWidget* bottomWidget() const { return bottom_; }

public Q_SLOTS:
    // Declines (the decline button or the expired count-down).
    void onDisconnectBtnClicked();
    void onAllowBtnClicked();
    void onCloseWindowClicked();

protected:
    // Its box closed from the desktop (Alt+F4) declines, as the title bar's
    // close button does; the manager's own closes send nothing.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void answer(bool allowed);

    NotifyMessage message_;
    bool answered_ = false;
    NotifyTitleWidget* title_ = nullptr;
    NotifyMiddleWidget* middle_ = nullptr;
    NotifyBottomWidget* bottom_ = nullptr;
};

}  // namespace client_ui::notify_center
