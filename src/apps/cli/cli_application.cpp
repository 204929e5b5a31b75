#include "cli_application.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "cli_output.h"
#include "cli_terminal_commands.h"
#include "main_app_channel.h"
#include "platform/process_self.h"
#include "shared/crash_reporting/crash_reporting.h"
#include "shared/protocols/ipc/local_socket.h"
#include "utils/log/log.h"
#include "utils/log/log_folder.h"
#include "utils/log/log_init.h"
#include "utils/system/file_utils.h"
#include "utils/system/program_options.h"

namespace cli {
namespace {

constexpr const char* kTag = "RemoteCmd.Core";
constexpr const char* kProgramName = "orvo-cli";
constexpr std::uint64_t kReportTimeoutMs = 100;

// True when this process may add files in `folder` and in its "log"
// folder, where they exist.
bool writableByUs(const std::filesystem::path& folder) {
    if (folder.empty() || ::access(folder.c_str(), W_OK | X_OK) != 0) return false;
    const std::filesystem::path logFolder = folder / "log";
    return ::access(logFolder.c_str(), F_OK) != 0 || ::access(logFolder.c_str(), W_OK | X_OK) == 0;
}

// The user's own log folder, "orvo/log/orvo-cli" in $XDG_STATE_HOME (by
// default ~/.local/state), made when missing; empty without a usable home.
std::filesystem::path userStateFolder() {
    std::filesystem::path state;
    const char* configured = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    if (configured != nullptr && std::filesystem::path(configured).is_absolute()) {
        state = configured;
    } else if (home != nullptr && std::filesystem::path(home).is_absolute()) {
        state = std::filesystem::path(home) / ".local" / "state";
    } else {
        return {};
    }
    const std::filesystem::path folder = state / "orvo" / "log" / kProgramName;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return writableByUs(folder) ? folder : std::filesystem::path();
}

int dispatch(const ParsedCommand& c) {
    switch (c.kind) {
        case CommandKind::version: return runVersionCommand(cliVersion(), c.versionJson);
        case CommandKind::status: return runStatusCommand(c.statusJson);
        case CommandKind::userInfo: return runUserInfoCommand(c.userJson);
        case CommandKind::userWallet: return runUserWalletCommand(c.userJson);
        case CommandKind::deviceList: return runDeviceListCommand(c.deviceJson);
        case CommandKind::deviceInfo: return runDeviceInfoCommand(c.deviceId, c.deviceJson);
        case CommandKind::deviceConnect: return runDeviceConnectCommand(c.deviceId, c.deviceJson);
        case CommandKind::deviceDisconnect: return runDeviceDisconnectCommand(c.deviceId, c.deviceJson);
        case CommandKind::deviceStatus: return runDeviceStatusCommand(c.deviceJson);
        case CommandKind::assist: return runAssistCommand(c.assist);
        case CommandKind::echo: return runEchoCommand(c.echoMessage, c.echoJson);
        case CommandKind::term: return runTerminalCommand(c.term.deviceId, c.term);
        case CommandKind::lterm: return runLocalTerminalCommand(c.localTerm);
        case CommandKind::none: break;
    }
    return 3;
}

}  // namespace

const char* cliVersion() { return utils::productVersion().data(); }

std::filesystem::path resolveProgramDirectory(bool create) {
    if (platform::executableDirectory().empty()) {
        return {};
    }
    std::filesystem::path directory = utils::getLogBaseFolder(kProgramName, true);
    if (create && !directory.empty()) {
        utils::ensureDirectory(directory);
    }
    // A user's command line is the tool's everyday use: when the
    // installation's folder is another's (root's, once root has run the
    // tool), the user's log goes to a folder of their own rather than
    // failing on every call.
    if (::geteuid() != 0 && !writableByUs(directory)) {
        directory = userStateFolder();
    }
    return directory;
}

ReportName reportNameOf(const ParsedCommand& c) {
    switch (c.kind) {
        case CommandKind::version: return {"version", "version"};
        case CommandKind::status: return {"status", "status"};
        case CommandKind::userInfo: return {"user", "user info"};
        case CommandKind::userWallet: return {"user", "user wallet"};
        case CommandKind::deviceList: return {"device", "device list"};
        case CommandKind::deviceInfo: return {"device", "device info"};
        case CommandKind::deviceConnect: return {"device", "device connect"};
        case CommandKind::deviceDisconnect: return {"device", "device disconnect"};
        case CommandKind::deviceStatus: return {"device", "device status"};
        case CommandKind::assist: return {"assist", "assist " + c.assist.action};
        case CommandKind::echo: return {"echo", "echo"};
        case CommandKind::term:
            if (c.term.subcommand == 3) return {"term", "term list-sessions"};
            if (c.term.localSessionId) return {"term", "term session-id"};
            if (c.term.subcommand == 1) return {"term", "term new-session"};
            return {"term", "term"};
        case CommandKind::lterm:
        case CommandKind::none: break;
    }
    return {};
}

CliApplication::CliApplication() {
    initLogging();
    initCrashReporting();
    if (utils::isLogEnabled(utils::kLogInfo)) {
        ORVO_LOG_INFO(kTag) << "cli_runtime result=started version=" << cliVersion();
    }
}

CliApplication::~CliApplication() {
    try {
        ORVO_LOG_INFO(kTag) << "cli_runtime result=stopped";
        shared::crash_reporting::close();
        utils::shutdownLog();
    } catch (...) {
    }
}

void CliApplication::initLogging() {
    programDirectory_ = resolveProgramDirectory(true);
    if (programDirectory_.empty()) {
        // Without a log file the lines would go to standard error, which
        // belongs to what the command has to say.
        utils::setLogLevel(utils::kLogOff);
        return;
    }
    const std::filesystem::path logDirectory = programDirectory_ / "log";
    utils::ensureDirectory(logDirectory);
    utils::log::LogInitOptions options;
    options.logDirectory = logDirectory;
    options.level = 2;
    options.maxFileSize = 10485760;
    options.maxFiles = 10;
    utils::initLog(options);
    if (!utils::isLogFileActive()) {
        utils::setLogLevel(utils::kLogOff);
    }
    logDirectory_ = logDirectory.string();
}

void CliApplication::initCrashReporting() {
    const std::filesystem::path directory = resolveProgramDirectory(true);
    if (directory.empty()) {
        return;
    }
    shared::crash_reporting::CrashReportingOptions options;
    options.dsn = shared::crash_reporting::defaultDsn();
    options.release = cliVersion();
    options.environment = std::string(kProgramName) + "_prod";
    options.handlerPath = shared::crash_reporting::defaultHandlerPath();
    options.databasePath = directory / "Sentry";
    options.attachments.push_back(std::filesystem::path(logDirectory_) / std::filesystem::path(utils::getLogFilePath()));
    shared::crash_reporting::init(options);
}

void CliApplication::reportExecution(const ReportName& name) {
    std::unique_ptr<utils::LocalSocket> socket = utils::LocalSocket::create();
    if (socket->connect(kMainAppEndpoint, kReportTimeoutMs).ok()) {
        socket->write("cmd:report_cli_execution:" + name.group + ":" + name.command + "\n", kReportTimeoutMs);
    }
    socket->close();
}

int CliApplication::run(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    const ParsedCommand command = parseCommandLine(arguments, cliVersion());
    if (command.kind == CommandKind::none) {
        if (command.outputToStderr) {
            writeStderr(command.output);
        } else {
            std::cout << command.output << std::flush;
        }
        if (command.exitCode != 0) {
            ORVO_LOG_ERROR(kTag) << "cli_command result=failed stage=parse code=" << command.exitCode;
        } else {
            ORVO_LOG_INFO(kTag) << "cli_command result=success code=0";
        }
        return command.exitCode;
    }
    if (command.kind != CommandKind::lterm) {
        reportExecution(reportNameOf(command));
    }
    const int exitCode = dispatch(command);
    std::cout.flush();
    if (exitCode != 0) {
        ORVO_LOG_ERROR(kTag) << "cli_command result=failed stage=execute code=" << exitCode;
    } else {
        ORVO_LOG_INFO(kTag) << "cli_command result=success code=0";
    }
    return exitCode;
}

}  // namespace cli
