#include "client_ui/shell/features/all_device/main_window_delegate.h"

#include "utils/log/log_line.h"

namespace client_ui::home {
namespace {

IMainWindowDelegate* gDelegate = nullptr;

}  // namespace

void IMainWindowDelegate::openPortMappingWindow(const std::string& deviceId, bool, const std::string& source) {
    ORVO_LOG_WARN("Client.Home") << "port_mapping_window result=dropped reason=unavailable device_id=" << deviceId
                                 << " source=" << source;
}

void IMainWindowDelegate::openTerminalWindow(const std::string& deviceId, int platform) {
    ORVO_LOG_WARN("Client.Home") << "terminal_window result=dropped reason=unavailable device_id=" << deviceId
                                 << " platform=" << platform;
}

void IMainWindowDelegate::guestGuideChangePage(int page) {
    ORVO_LOG_WARN("Client.Home") << "guest_guide_page result=dropped reason=unavailable page=" << page;
}

IMainWindowDelegate* mainWindowDelegate() { return gDelegate; }

void setMainWindowDelegate(IMainWindowDelegate* delegate) { gDelegate = delegate; }

}  // namespace client_ui::home
