#include "client_ui/shell/variants/mainline/composition/global_input_manager.h"

namespace client_ui::mainline {

void GlobalInputManager::notify(int event, int value, QObject* sender) {
    const QList<ui_kit::IRegisterConsumer*> consumers = consumers_;
    for (ui_kit::IRegisterConsumer* consumer : consumers) {
        if (consumers_.contains(consumer)) consumer->onRegisterEvent(event, value, sender);
    }
}

int GlobalInputManager::addConsumer(ui_kit::IRegisterConsumer* consumer) {
    consumers_.append(consumer);
    return consumers_.size() - 1;
}

void GlobalInputManager::removeConsumer(ui_kit::IRegisterConsumer* consumer) { consumers_.removeOne(consumer); }

}  // namespace client_ui::mainline
