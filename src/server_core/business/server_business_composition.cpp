#include "server_core/business/server_business_composition.h"

#include <cstdlib>
#include <memory>
#include <system_error>

#include "platform/desktop_access/linux_desktop_access.h"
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
#include "server_core/business/video/linux_desktop_binding.h"
#include "server_core/business/video/video_module.h"
#include "server_core/business/wallpaper/linux_wallpaper_module.h"
#include "server_core/business/wol/wol_module.h"
#include "server_core/foundation/environment/linux_desktop_context.h"
#include "server_core/foundation/i_controlled_connection.h"
#include "server_core/foundation/i_runtime_context.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "utils/log/log.h"

namespace host::business {
namespace {

constexpr char kTag[] = "Server.Session";

bool startedForDesktopSession() {
    const char* sessionId = std::getenv("XDG_SESSION_ID");
    return sessionId && *sessionId;
}

// The desktop of the session the server was started for. Without one the
// server may run only outside a desktop session.
std::unique_ptr<platform::ILinuxDesktopAccess> openDesktopAccess(foundation::BusinessContext& context) {
    std::error_code error;
    std::unique_ptr<platform::ILinuxDesktopAccess> access;
    if (std::optional<foundation::LinuxDesktopContext> desktop = foundation::readLinuxDesktopContext(error);
        desktop && context.runtime) {
        access = platform::createLinuxDesktopAccess(desktop->uid, desktop->ownerCheck, *context.runtime->mainLoop());
    }
    if (access) return access;
    if (!error) error = std::error_code(EOPNOTSUPP, std::generic_category());
    ORVO_LOG_WARN(kTag) << "desktop_context result=unavailable code=" << error.value();
    if (startedForDesktopSession()) throw std::system_error(error);
    return nullptr;
}

// The binding exists only once the video module is initialised, so the
// input module's functions look it up when they run.
std::unique_ptr<input::InputModule> makeInputModule(video::VideoModule* videoModule) {
    return std::make_unique<input::InputModule>(
        [videoModule](int32_t screenId, double x, double y) {
            if (video::LinuxDesktopBinding* binding = videoModule->desktopBinding()) {
                binding->execDragDropPaste(screenId, x, y);
            }
        },
        [videoModule](const foundation::RawControlMessage& message) {
            video::LinuxDesktopBinding* binding = videoModule->desktopBinding();
            return binding && binding->onRawControlMessage(message);
        },
        [videoModule] {
            input::CursorLayout layout;
            if (VideoSession* session = videoModule->videoSession()) {
                const ScreenLayoutSnapshot snapshot = session->screenLayoutSnapshot();
                const auto& rect = snapshot.currentRect;
                layout.screenIds = snapshot.requestedTracks;
                layout.captureRect = {rect.left, rect.top, rect.width, rect.height, rect.pixelWidth, rect.pixelHeight};
                layout.screens = snapshot.screens;
            }
            return layout;
        },
        [videoModule](platform::LinuxCursorCallback callback, std::error_code& error) {
            video::LinuxDesktopBinding* binding = videoModule->desktopBinding();
            if (!binding) {
                error = std::make_error_code(std::errc::operation_not_supported);
                return false;
            }
            return binding->startCursorObservation(std::move(callback), error);
        },
        [videoModule] {
            if (video::LinuxDesktopBinding* binding = videoModule->desktopBinding()) binding->stopCursorObservation();
        });
}

// Sends an error report (a wrong greeter password, for one) to the current
// controller; the automatic log-on calls it from its own thread.
session_auth::SessionAuthModule::ReportError controllerErrorReporter(foundation::BusinessContext& context) {
    return [&context](int32_t code, const std::string& text, int32_t typeValue) {
        foundation::IControlledConnection* connection = context.connection;
        const uint32_t handle = connection ? connection->currentHandle() : 0;
        qz_pb::Message message;
        qz_pb::ReportError* report = message.mutable_report_error();
        report->set_error_code(code);
        if (!text.empty()) report->set_error_msg(text);
        report->set_type_value(typeValue);
        const bool sent = handle != 0 && connection->sendCustomData(handle, message);
        ORVO_LOG_INFO(kTag) << "controller_error_report result=" << (sent ? "sent" : "failed") << " code=" << code;
    };
}

}  // namespace

void composeServerBusiness(foundation::BusinessModules& modules, foundation::BusinessContext& context) {
    std::unique_ptr<platform::ILinuxDesktopAccess> access = openDesktopAccess(context);

    auto autoLock = std::make_shared<AutoLockSettingManager>();
    auto connectionAutoLock = std::make_shared<session_auth::ConnectionAutoLockService>();
    auto video =
        std::make_unique<video::VideoModule>(context, modules, autoLock, connectionAutoLock, std::move(access));
    video::VideoModule* videoModule = video.get();
    auto input = makeInputModule(videoModule);
    if (VideoSession* session = videoModule->videoSession()) {
        input::InputModule* inputModule = input.get();
        session->setCursorCaptureCallback([inputModule](bool enabled) { inputModule->onCursorCaptureChanged(enabled); });
        session->displayPeerReadyEvent().connect(
            utils::makeSignalSlot<>(inputModule, &input::InputModule::onDisplayPeerReady));
    }
    auto sessionAuth = std::make_unique<session_auth::SessionAuthModule>(controllerErrorReporter(context));
    session_auth::ISessionUnlockService& unlockService = *sessionAuth;

    modules.add(std::move(video));
    modules.add(std::move(input));
    modules.add(std::move(sessionAuth));
    modules.add(std::make_unique<clipboard::ClipboardModule>());
    modules.add(std::make_unique<audio::AudioModule>());
    modules.add(std::make_unique<system_actions::SystemActionsModule>(
        autoLock, [videoModule](int32_t screen, int32_t key, bool enabled) {
            if (video::LinuxDesktopBinding* binding = videoModule->desktopBinding()) {
                binding->syncLockKeyState(screen, key, enabled);
            }
        }));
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
