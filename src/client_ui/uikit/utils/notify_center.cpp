#include "client_ui/uikit/utils/notify_center.h"

namespace ui_kit {
namespace {

INotifyCenter* gCenter = nullptr;

}  // namespace

INotifyCenter::~INotifyCenter() {
    if (gCenter == this) gCenter = nullptr;
}

INotifyCenter* INotifyCenter::instance() { return gCenter; }

void INotifyCenter::setInstance(INotifyCenter* center) { gCenter = center; }

ConsumerRegistration::ConsumerRegistration(IRegisterConsumer* consumer)
    : consumer_(consumer), center_(INotifyCenter::instance()) {
    if (center_ != nullptr) center_->consumerAdded(center_->addConsumer(consumer_));
}

ConsumerRegistration::~ConsumerRegistration() {
    // A centre that is no longer the published one is gone or replaced.
    if (center_ != nullptr && center_ == INotifyCenter::instance()) center_->removeConsumer(consumer_);
}

}  // namespace ui_kit
