// orvo_healthd: watches orvo_server's health record and reports a hung main
// loop or streaming engine. Exit status 0 after a stop request, 2222 when
// another instance runs, 2 on any other failure to start.

#include <signal.h>
#include <time.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <system_error>

#include "apps/healthd/healthd_app.h"
#include "platform/instance_lock.h"
#include "utils/log/log_line.h"
#include "utils/system/program_options.h"

namespace {

constexpr int kExitFailed = 2;
constexpr int kExitAlreadyRunning = 2222;
constexpr utils::ProgramHelp kHelp{
    "orvo_healthd", "",
    "Watches the main loop and the streaming engine of orvo_server and reports hangs.\n"
    "orvo_service starts it beside the server; it takes no arguments."};

bool blockStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return pthread_sigmask(SIG_BLOCK, &signals, nullptr) == 0;
}

void pauseOneSecond() {
    timespec remaining{1, 0};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (auto answered =
            utils::answerStandardOptions(argc, argv, kHelp, utils::OtherArguments::refused, kExitFailed)) {
        return *answered;
    }
    if (!blockStopSignals()) return kExitFailed;
    platform::SingleInstanceLock lock;
    try {
        std::error_code error;
        if (!lock.acquire({"orvo_healthd", {}}, error)) return error ? kExitFailed : kExitAlreadyRunning;
        pauseOneSecond();
        auto app = std::make_unique<healthd::HealthdApp>();
        app->run();
        app.reset();
        lock.release();
        return 0;
    } catch (const std::exception&) {
        lock.release();
        ORVO_LOG_ERROR("") << "healthd_runtime result=failed reason=initialization";
        return kExitFailed;
    }
}
