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

}  // namespace ui_kit
