#include "server_core/business/server_business_composition.h"

#include <cstdlib>
#include <memory>
#include <system_error>

#include "server_core/business/audio/audio_module.h"
#include "server_core/business/clipboard/clipboard_module.h"
#include "server_core/business/file_transfer/file_transfer_module.h"
#include "server_core/business/input/input_module.h"
#include "server_core/business/log_upload/log_upload_module.h"
#include "server_core/business/port_mapping/port_mapping_module.h"
#include "server_core/business/remote_assist/remote_assist_module.h"
#include "server_core/business/session_auth/session_auth_module.h"
#include "server_core/business/system_actions/system_actions_module.h"
#include "server_core/business/system_power/system_power_module.h"
#include "server_core/business/system_state/system_state_module.h"
#include "server_core/business/terminal/terminal_module.h"
#include "server_core/business/video/video_module.h"
#include "server_core/business/wallpaper/linux_wallpaper_module.h"
#include "server_core/business/wol/wol_module.h"
#include "server_core/foundation/i_controlled_connection.h"
#include "utils/log/log.h"

namespace host::business {
namespace {

constexpr char kTag[] = "Server.Session";

bool startedForDesktopSession() {
    const char* sessionId = std::getenv("XDG_SESSION_ID");
    return sessionId && *sessionId;
}

// The desktop access comes with the video module's desktop binding; without
// one the server may run only outside a desktop session.
void requireDesktopOrContinue() {
    const std::error_code error(EOPNOTSUPP, std::generic_category());
    ORVO_LOG_WARN(kTag) << "desktop_context result=unavailable code=" << error.value();
    if (startedForDesktopSession()) throw std::system_error(error);
}

std::unique_ptr<input::InputModule> makeInputModule() {
    return std::make_unique<input::InputModule>([](int32_t, double, double) {},
                                                [](const foundation::RawControlMessage&) { return false; },
                                                [] { return input::CursorLayout{}; },
                                                [](std::function<void()>, std::error_code& error) {
                                                    error = std::make_error_code(std::errc::operation_not_supported);
                                                    return false;
                                                },
                                                [] {});
}

}  // namespace

void composeServerBusiness(foundation::BusinessModules& modules, foundation::BusinessContext& context) {
    requireDesktopOrContinue();

    auto autoLock = std::make_shared<AutoLockSettingManager>();
    auto connectionAutoLock = std::make_shared<session_auth::ConnectionAutoLockService>();
    auto video = std::make_unique<video::VideoModule>(context, modules, autoLock, connectionAutoLock);
    auto input = makeInputModule();
    auto sessionAuth = std::make_unique<session_auth::SessionAuthModule>([](int32_t, const std::string&, int32_t) {});
    session_auth::ISessionUnlockService& unlockService = *sessionAuth;

    modules.add(std::move(video));
    modules.add(std::move(input));
    modules.add(std::move(sessionAuth));
    modules.add(std::make_unique<clipboard::ClipboardModule>());
    modules.add(std::make_unique<audio::AudioModule>());
    modules.add(std::make_unique<system_actions::SystemActionsModule>(autoLock, [](int32_t, int32_t, bool) {}));
    modules.add(std::make_unique<system_state::SystemStateModule>(
        autoLock, [] { return false; }, [] { return 1; }));
    modules.add(std::make_unique<system_power::SystemPowerModule>());
    modules.add(std::make_unique<wol::WolModule>());
    modules.add(std::make_unique<port_mapping::PortMappingModule>());
    modules.add(std::make_unique<remote_assist::RemoteAssistModule>(std::make_shared<RemoteAssistCode>(context)));
    modules.add(std::make_unique<file_transfer::FileTransferModule>(
        context.connection ? context.connection->featureHelper() : nullptr));
    modules.add(std::make_unique<terminal::TerminalModule>(unlockService));
    modules.add(std::make_unique<wallpaper::LinuxWallpaperModule>());
    modules.add(std::make_unique<log_upload::LogUploadModule>(std::make_shared<log_upload::UploadGate>()));
}

}  // namespace host::business
