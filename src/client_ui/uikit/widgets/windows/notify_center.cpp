#include "client_ui/uikit/widgets/windows/notify_center.h"

namespace ui_kit {

namespace {
INotifyCenter* currentCenter = nullptr;
}  // namespace

INotifyCenter* INotifyCenter::current() { return currentCenter; }

void INotifyCenter::setCurrent(INotifyCenter* center) { currentCenter = center; }

INotifyCenter::~INotifyCenter() {
    if (currentCenter == this) currentCenter = nullptr;
}

ConsumerRegistration::ConsumerRegistration(IRegisterConsumer* consumer)
    : consumer_(consumer), center_(INotifyCenter::current()) {
    if (center_ != nullptr) center_->onConsumerAdded(center_->addConsumer(consumer_));
}

ConsumerRegistration::~ConsumerRegistration() {
    // A centre that is no longer current has been destroyed or replaced;
    // only the live one is told.
    if (center_ != nullptr && center_ == INotifyCenter::current()) center_->removeConsumer(consumer_);
}

}  // namespace ui_kit
