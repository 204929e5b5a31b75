#include "client_ui/shell/variants/mainline/application/command/launch_command_controller.h"

#include <CLI/CLI.hpp>
#include <QLocalSocket>

#include "client_core/deeplink/deeplink_command.h"
#include "client_ui/application/single_application.h"
#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/shell/variants/mainline/application/command/deeplink_command_dispatcher.h"
#include "client_ui/shell/variants/mainline/application/command/local_command_handler.h"
#include "utils/log/log_line.h"

namespace client_ui::mainline {
namespace {
constexpr const char* kTag = "Client.Core";
}  // namespace

void parseLaunchOptions(LaunchOptions& options, int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        if (argv[i]) arguments.emplace_back(argv[i]);
    }
    if (arguments.empty()) return;
    CLI::App app{"Marrow", ""};
    app.allow_extras();
    bool autoRun = false;
    bool writeLog = false;
    std::string source;
    app.add_flag("-a,--auto-run", autoRun);
    app.add_flag("-w,--write-log", writeLog);
    CLI::Option* sourceOption = app.add_option("--source", source)->type_name("TEXT");
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend() - 1);
    try {
        app.parse(reversed);
    } catch (...) {
        return;
    }
    options.autoRun = options.autoRun || autoRun;
    options.writeLog = options.writeLog || writeLog;
    bool sourceGiven = sourceOption->count() > 0;
    for (const std::string& extra : app.remaining()) {
        if (extra.size() >= 7 && extra.compare(0, 7, "source=") == 0) {
            source = extra.substr(7);
            sourceGiven = true;
        }
    }
    if (sourceGiven) options.source = source;
}

LaunchCommandController::LaunchCommandController(MarrowApplication* application) : application_(application) {}

LaunchCommandController::~LaunchCommandController() { stop(); }

void LaunchCommandController::captureLaunchArguments(const QStringList& arguments,
                                                     DeeplinkCommandDispatcher* dispatcher) {
    for (const QString& argument : arguments) {
        const QByteArray bytes = argument.toUtf8();
        const auto url = client_core::deeplink::parseUrl(std::string_view(bytes.constData(), bytes.size()));
        if (client_core::deeplink::classifyDeeplink(url) == client_core::deeplink::DeeplinkHostKind::Internal) {
            internalLinkRejected_ = true;
            ORVO_LOG_WARN(kTag) << "deeplink_launch result=rejected reason=internal_from_external action=exit";
            return;
        }
    }
    if (!dispatcher) return;
    for (const QString& argument : arguments) {
        const QByteArray bytes = argument.toUtf8();
        if (dispatcher->dispatch(bytes.constData(), bytes.size(), DeeplinkOrigin::ColdStart) !=
            DeeplinkDispatchResult::NotDeeplink) {
            launchPayload_ = bytes;
            return;
        }
    }
}

QByteArray LaunchCommandController::outgoingLaunchMessage(const QByteArray& defaultMessage) const {
    if (internalLinkRejected_) return {};
    if (launchPayload_.isEmpty()) return defaultMessage;
    if (launchPayload_.size() > client_ui::application::kMaxEndpointCommandBytes || launchPayload_.contains('\n') ||
        launchPayload_.contains('\r')) {
        ORVO_LOG_WARN(kTag) << "deeplink_launch result=rejected reason=invalid_local_socket_frame";
        return {};
    }
    return launchPayload_;
}

LocalMessageResult LaunchCommandController::handleLocalSocketPayload(const QByteArray& line, QLocalSocket* connection) {
    if (localCommandHandler_) return localCommandHandler_->handleMessage(line, connection);
    if (application_ && application_->clientCore()) {
        localCommandHandler_ = std::make_unique<LocalCommandHandler>(application_);
        return localCommandHandler_->handleMessage(line, connection);
    }
    if (!connection) return NotHandled;
    DeeplinkCommandDispatcher* dispatcher = application_ ? application_->deeplinkCommandDispatcher() : nullptr;
    if (dispatcher && dispatcher->dispatch(line.constData(), line.size(), DeeplinkOrigin::LocalSocket) !=
                          DeeplinkDispatchResult::NotDeeplink) {
        return Handled;
    }
    if (line.startsWith("cmd:")) {
        connection->write("resp:error:Application not initialized");
        connection->flush();
        return Handled;
    }
    return NotHandled;
}

void LaunchCommandController::stop() {
    if (!localCommandHandler_) return;
    localCommandHandler_->stop();
    localCommandHandler_.reset();
}

}  // namespace client_ui::mainline
