#pragma once

#include <QList>

#include "client_ui/uikit/widgets/windows/notify_center.h"

namespace client_ui::mainline {

// The client's broadcaster of window events (see ui_kit::INotifyCenter).
// The application creates one at start-up and makes it current. GUI thread
// only.
class GlobalInputManager final : public ui_kit::INotifyCenter {
public:
    // Event ids the shell itself sends.
    static constexpr int kRefreshEvent = 3;
    static constexpr int kCloseEvent = 9;

    // Consumers may register or unregister during a broadcast: it walks a
    // copy of the list taken when it began.
    void notify(int event, int value, QObject* sender) override;
    // The same consumer added twice is called twice.
    int addConsumer(ui_kit::IRegisterConsumer* consumer) override;
    // Removes the first entry equal to `consumer`.
    void removeConsumer(ui_kit::IRegisterConsumer* consumer) override;
    void onConsumerAdded(int) override {}

private:
    QList<ui_kit::IRegisterConsumer*> consumers_;
};

}  // namespace client_ui::mainline
