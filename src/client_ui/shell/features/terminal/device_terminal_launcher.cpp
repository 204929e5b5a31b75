#include "client_ui/shell/features/terminal/device_terminal_launcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUuid>

#include "client_ui/shell/features/terminal/terminal_host_registry.h"
#include "shared/terminal/terminal_names.h"
#include "utils/log/log_line.h"

namespace client_ui::terminal {
namespace {

constexpr const char* kTag = "Client.Terminal";

QString& programDirectoryOverride() {
    static QString directory;
    return directory;
}

QString programDirectory() {
    return programDirectoryOverride().isEmpty() ? QCoreApplication::applicationDirPath()
                                                : programDirectoryOverride();
}

QString launcherDirectory() { return QDir(programDirectory()).filePath(QStringLiteral("terminal-launcher")); }

QString fallbackSessionName() { return QStringLiteral("终端远控"); }

QString uuidText() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QProcessEnvironment launcherEnvironment(const QString& token) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(host::business::terminal::kLocalHostTokenVariable), token);
    for (const char* name : {"LD_LIBRARY_PATH", "PIPEWIRE_MODULE_DIR", "PIPEWIRE_CONFIG_PREFIX", "SPA_PLUGIN_DIR"}) {
        environment.remove(QString::fromLatin1(name));
    }
    QString dataDirs = environment.value(QStringLiteral("XDG_DATA_DIRS"));
    if (dataDirs.isEmpty()) dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    environment.insert(QStringLiteral("XDG_DATA_DIRS"),
                       dataDirs + QLatin1Char(':') + QDir(launcherDirectory()).filePath(QStringLiteral("share")));
    environment.insert(QStringLiteral("XTE_EXECARG_COMPAT"), QStringLiteral("true"));
    environment.insert(QStringLiteral("XTE_CACHE_ENABLED"), QStringLiteral("false"));
    return environment;
}

}  // namespace

void setLauncherProgramDirectory(const QString& directory) { programDirectoryOverride() = directory; }

QString cliExecutablePath() { return QDir(programDirectory()).filePath(QStringLiteral("orvo-cli")); }

QStringList terminalLauncherArguments(const TerminalLaunchRequest& request, const QString& windowName) {
    const QString sessionName = request.sessionName.isEmpty() ? fallbackSessionName() : request.sessionName;
    QStringList arguments{QDir(launcherDirectory()).filePath(QStringLiteral("xdg-terminal-exec")),
                          QStringLiteral("--title=") + windowName,
                          QStringLiteral("--"),
                          cliExecutablePath(),
                          QStringLiteral("term"),
                          QStringLiteral("-d"),
                          request.deviceId};
    arguments << (request.createNew ? QStringLiteral("new") : QStringLiteral("attach"));
    arguments << QStringLiteral("--local-host-kind") << QStringLiteral("linux_terminal")
              // The peer's name joined to its option, so that a name that
              // looks like an option is still that option's value.
              << QStringLiteral("--local-session-name=") + sessionName << QStringLiteral("--local-window-name")
              << windowName;
    if (!request.createNew && request.hasSessionId) {
        arguments << QStringLiteral("--local-session-id") << QString::number(request.sessionId);
    }
    // The session name is the peer's: after "--" it is orvo-cli's
    // positional name whatever it starts with, never one of its options.
    if (!request.createNew && !request.sessionName.isEmpty()) arguments << QStringLiteral("--") << request.sessionName;
    return arguments;
}

TerminalLaunchResult launchDeviceTerminal(const TerminalLaunchRequest& request, TerminalHostRegistry* registry) {
    if (request.deviceId.isEmpty()) {
        ORVO_LOG_ERROR(kTag) << "terminal_launch result=failed reason=device_unavailable";
        return Failed;
    }
    if (registry && request.hasSessionId) {
        switch (registry->activateHost(request.deviceId, request.sessionId)) {
            case kHostPending: return Started;
            case kHostRaised: return Activated;
            case kHostActivationFailed:
                ORVO_LOG_WARN(kTag) << "terminal_activate result=failed reason=host_activation_failed";
                return ActivationFailed;
            case kNoLiveHost: break;
        }
    }
    const QString cli = cliExecutablePath();
    ORVO_LOG_INFO(kTag) << "terminal_launch stage=start platform=" << request.platform
                        << " executable_path_chars=" << cli.size();
    const QFileInfo cliInfo(cli);
    if (!cliInfo.exists()) {
        ORVO_LOG_ERROR(kTag) << "terminal_launch result=failed reason=executable_missing";
        return Failed;
    }
    // A device id that looks like an option would become one of orvo-cli's.
    if (!registry || !cliInfo.isExecutable() || request.deviceId.contains(QChar(0)) ||
        request.deviceId.startsWith(QLatin1Char('-')) || request.sessionName.contains(QChar(0))) {
        return Failed;
    }
    auto* launch = new LinuxTerminalLaunch(request, registry);
    if (!launch->start()) {
        delete launch;
        return Failed;
    }
    return Started;
}

LinuxTerminalLaunch::LinuxTerminalLaunch(TerminalLaunchRequest request, TerminalHostRegistry* registry)
    : QObject(registry), request_(std::move(request)), registry_(registry) {
    timer_.setInterval(100);
    connect(registry_, &TerminalHostRegistry::linuxHostRegistered, this, &LinuxTerminalLaunch::onHostRegistered);
    connect(&timer_, &QTimer::timeout, this, &LinuxTerminalLaunch::onRegistrationTick);
}

bool LinuxTerminalLaunch::start() {
    const QString script = QDir(launcherDirectory()).filePath(QStringLiteral("xdg-terminal-exec"));
    const QFileInfo scriptInfo(script);
    if (!scriptInfo.isFile() || !scriptInfo.isReadable()) {
        ORVO_LOG_ERROR(kTag) << "terminal_launch result=failed reason=private_launcher_missing";
        return false;
    }
    token_ = uuidText();
    const QString windowName = QStringLiteral("orvo-terminal-") + uuidText();
    TerminalHostMetadata metadata;
    metadata.token = token_;
    metadata.deviceId = request_.deviceId;
    metadata.kind = kTerminalHostLinux;
    metadata.windowName = windowName;
    metadata.sessionName = request_.sessionName.isEmpty() ? fallbackSessionName() : request_.sessionName;
    metadata.sessionId = request_.sessionId;
    metadata.hasSessionId = request_.hasSessionId;
    if (!registry_->expectHost(metadata)) {
        token_.clear();
        return false;
    }
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments(terminalLauncherArguments(request_, windowName));
    process.setWorkingDirectory(programDirectory());
    process.setProcessEnvironment(launcherEnvironment(token_));
    if (!process.startDetached()) {
        registry_->cancelExpectedHost(token_);
        token_.clear();
        ORVO_LOG_ERROR(kTag) << "terminal_launch result=failed launcher=xdg_terminal_exec reason=process_start_failed";
        return false;
    }
    launchTime_ = registry_->now();
    timer_.start();
    ORVO_LOG_INFO(kTag) << "terminal_launch result=requested launcher=xdg_terminal_exec";
    return true;
}

void LinuxTerminalLaunch::onHostRegistered(const QString& token) {
    if (token_.isEmpty() || token != token_) return;
    timer_.stop();
    token_.clear();
    ORVO_LOG_INFO(kTag) << "terminal_launch result=registered launcher=xdg_terminal_exec";
    deleteLater();
}

void LinuxTerminalLaunch::onRegistrationTick() {
    if (token_.isEmpty() || !registry_->hasEntry(token_)) {
        timer_.stop();
        deleteLater();
        return;
    }
    if (registry_->now() - launchTime_ < kRegistrationTimeout) return;
    timer_.stop();
    registry_->cancelExpectedHost(token_);
    token_.clear();
    ORVO_LOG_WARN(kTag) << "terminal_launch result=failed launcher=xdg_terminal_exec reason=registration_timeout";
    Q_EMIT registry_->linuxLaunchFailed(request_.deviceId);
    deleteLater();
}

}  // namespace client_ui::terminal
