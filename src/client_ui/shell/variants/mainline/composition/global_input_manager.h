#pragma once

// The client's broadcast centre: consumers in registration order, each
// called for every event. A broadcast works on a copy of the list, so a
// consumer may register or unregister others (or itself) while it runs:
// one added hears only later events, and one removed before its turn is
// not called (a window closed by an earlier consumer may already be gone).
// A consumer added twice is called twice.
//
// Threading: GUI thread only.

#include <QList>

#include "client_ui/uikit/utils/notify_center.h"

namespace client_ui::mainline {

class GlobalInputManager : public ui_kit::INotifyCenter {
public:
    // Event ids the shell itself sends: a refresh each time the GUI event
    // loop is about to wait, and the close of windows tied to the account.
    static constexpr int kRefreshEvent = 3;
    static constexpr int kCloseEvent = 9;

    void notify(int event, int value, QObject* sender) override;
    int addConsumer(ui_kit::IRegisterConsumer* consumer) override;
    // Removes the first registration of the consumer.
    void removeConsumer(ui_kit::IRegisterConsumer* consumer) override;
    void consumerAdded(int) override {}

private:
    QList<ui_kit::IRegisterConsumer*> consumers_;
};

}  // namespace client_ui::mainline
