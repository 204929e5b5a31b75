// Test stand-in for a client of the service's control socket (copied as
// "orvo" or "Upgrade"): sends argv[2] to the socket argv[1] and prints the
// answer; exit 0 when an answer came, 3 when the service closed silently.
#include "server_core/foundation/service/testing/control_socket_request.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    return server::testing::askControlSocket(argv[1], argv[2]);
}
