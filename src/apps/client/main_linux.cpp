// orvo: the GUI client. Keeps to one instance per desktop user (a second
// start hands its line to the first and leaves), asks orvo_service for the
// session's server, runs the mainline application and, on the way out,
// asks the service to stop the server again.
//
// Exit codes: 0 normal end, --help, --version, second start or no graphical
// session; 1 a refused launch, a failed start or an unusable instance lock;
// 2 an option it does not take; otherwise the event loop's.

#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>

#include "apps/client/client_command_line.h"
#include "apps/client/graphical_session.h"
#include "apps/client/service_handshake.h"
#include "client_ui/shell/variants/mainline/application/application.h"
#include "platform/local_service.h"
#include "utils/system/program_options.h"

namespace {

constexpr const char* kControlSocket = "/run/orvo-control.sock";
constexpr int kExitBadOption = 2;
constexpr utils::ProgramHelp kHelp{
    "orvo", "[-a|--auto-run] [-w|--write-log] [--source TEXT] [LINK]",
    "The orvo client: sign in, see your devices and open remote-desktop sessions to\n"
    "them. A second start hands its command line (a link such as zoremote://...) to\n"
    "the client already running for this user.\n"
    "\n  -a, --auto-run   started at sign-in by the desktop's autostart entry\n"
    "  -w, --write-log  write detailed logs\n"
    "      --source     where the start came from, for usage reports"};

// Runs `action` when the scope ends, however it ends.
template <typename Action>
class ScopeExit {
public:
    explicit ScopeExit(Action action) : action_(std::move(action)) {}
    ~ScopeExit() { action_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    Action action_;
};

void applyHighDpiAttributes() {
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

void requestServerStop() {
    std::string reply;
    std::error_code error;
    platform::exchangeLocalService(kControlSocket, "132\n", 16, 1000, reply, error);
}

int runApplication(int argc, char** argv, int signalFd, bool& stopServerOnExit) {
    client_ui::mainline::MarrowApplication application(
        argc, argv, client_ui::mainline::MarrowApplication::singleApplicationOptions());
    auto notifier = std::make_unique<QSocketNotifier>(signalFd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, &application, [&application, signalFd] {
        signalfd_siginfo info;
        std::memset(&info, 0, sizeof(info));
        if (read(signalFd, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info))) {
            application.onMessageWindowClosed();
        }
    });
    // A refused launch ends with 1 whether or not a client already runs.
    if (application.launchRefused()) return 1;
    if (application.instanceLockFailed()) {
        std::fputs("client_start result=failed reason=instance_lock_unavailable\n", stderr);
        return 1;
    }
    if (application.isSecondaryInstance()) return 0;
    stopServerOnExit = application.windowManager() != nullptr;
    if (!application.startup(argc, argv)) return 1;

    QLocalSocket serviceSocket;
    QTimer handshakeTimer;
    client_app::startServiceHandshake(serviceSocket, handshakeTimer, QString::fromLatin1(kControlSocket));
    const int code = QApplication::exec();
    application.shutdown();
    return code;
}

// The stop request goes out after the application is gone, whether it ended
// normally or by an exception (reported first).
int runClient(int argc, char** argv, int signalFd) {
    bool stopServerOnExit = false;
    ScopeExit stopRequest([&stopServerOnExit] {
        if (stopServerOnExit) requestServerStop();
    });
    try {
        return runApplication(argc, argv, signalFd, stopServerOnExit);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "client_start result=failed reason=%s\n", error.what());
        return 1;
    }
}

// --help, --version and an option nobody takes end the start before the
// single-instance hand-off, so that a second start never passes them on.
std::optional<int> answerCommandLine(int argc, char** argv) {
    if (auto answered = utils::answerStandardOptions(argc, argv, kHelp, utils::OtherArguments::passedOn, 0)) {
        return answered;
    }
    if (auto unknown = client_app::firstUnknownClientOption(argc, argv)) {
        utils::printUnrecognizedOption(std::cerr, "orvo", *unknown);
        return kExitBadOption;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (auto answered = answerCommandLine(argc, argv)) return *answered;
    umask(077);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return 1;
    const int signalFd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd < 0) return 1;
    ScopeExit closeSignalFd([signalFd] { close(signalFd); });

    switch (client_app::checkGraphicalSession()) {
        case client_app::GraphicalSessionCheck::kUnavailable:
            std::fputs("client_start result=skipped reason=graphical_session_unavailable\n", stderr);
            return 0;
        case client_app::GraphicalSessionCheck::kPlatformOverride:
            std::fputs("client_start result=continue reason=qt_platform_override\n", stderr);
            break;
        case client_app::GraphicalSessionCheck::kAvailable:
            break;
    }
    applyHighDpiAttributes();
    QCoreApplication::setApplicationName(QStringLiteral("orvo"));
    return runClient(argc, argv, signalFd);
}
