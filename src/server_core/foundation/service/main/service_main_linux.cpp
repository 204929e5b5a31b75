// orvo_service: the root system service, started by systemd socket
// activation with the listening control socket as descriptor 3.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "server_core/foundation/service/system_service.h"

int main(int argc, char**) {
    if (argc != 1) return 1;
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
