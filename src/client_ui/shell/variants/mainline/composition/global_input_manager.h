#pragma once

// The client's broadcast centre: consumers in registration order, each
// called for every event. A broadcast works on a copy of the list, so a
// consumer may register or unregister others (or itself) while it runs:
// one removed during a broadcast still hears that event, one added hears
// only later ones. A consumer added twice is called twice.
//
// Threading: GUI thread only.

#include <QList>

#include "client_ui/uikit/utils/notify_center.h"

namespace client_ui::mainline {

class GlobalInputManager : public ui_kit::INotifyCenter {
public:
    void notify(int event, int value, QObject* sender) override;
    int addConsumer(ui_kit::IRegisterConsumer* consumer) override;
    // Removes the first registration of the consumer.
    void removeConsumer(ui_kit::IRegisterConsumer* consumer) override;
    void consumerAdded(int) override {}

private:
    QList<ui_kit::IRegisterConsumer*> consumers_;
};

}  // namespace client_ui::mainline
