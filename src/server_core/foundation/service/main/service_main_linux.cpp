// orvo_service: the root system service, started by systemd socket
// activation with the listening control socket as descriptor 3.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "server_core/foundation/service/system_service.h"
#include "utils/system/program_options.h"

namespace {

constexpr utils::ProgramHelp kHelp{
    "orvo_service", "",
    "The root system service of orvo: starts orvo_server and orvo_healthd in the active\n"
    "desktop session and answers the control socket. systemd starts it by socket\n"
    "activation, with the listening socket as descriptor 3; it takes no arguments."};

}  // namespace

int main(int argc, char** argv) {
    if (auto answered = utils::answerStandardOptions(argc, argv, kHelp, utils::OtherArguments::refused, 1)) {
        return *answered;
    }
    if (!server::validSocketActivation(std::getenv("LISTEN_PID"), std::getenv("LISTEN_FDS"), getpid(),
                                       geteuid() == 0)) {
        std::fputs("service_start result=failed reason=invalid_systemd_socket\n", stderr);
        return 1;
    }
    int result;
    {
        server::SystemService service;
        result = service.startService();
    }
    return result;
}
