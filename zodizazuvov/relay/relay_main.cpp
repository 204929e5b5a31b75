// zodizazuvov_relay: the engine's relay on a loopback TCP port.
//   zodizazuvov_relay [--listen HOST:PORT] [--port-file PATH]
// Prints "relay_listening port=N" once it accepts connections; SIGTERM or
// SIGINT end it.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "relay_server.h"

namespace {
zodizazuvov::relay::RelayServer* g_server = nullptr;

// Runs in signal context: stop() only writes to an eventfd, which is allowed there. The count
// stays readable, so a signal that comes before run() still ends it at its first poll.
void onSignal(int) {
    if (g_server) g_server->stop();
}

int usage() {
    std::fprintf(stderr, "usage: zodizazuvov_relay [--listen HOST:PORT] [--port-file PATH]\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    std::string listen = "127.0.0.1:0";
    std::string portFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that comes last, without its value, ends in usage() too.
        if ((arg == "--listen" || arg == "--port-file") && i + 1 < argc) {
            (arg == "--listen" ? listen : portFile) = argv[++i];
        } else {
            return usage();
        }
    }
    auto endpoint = zodizazuvov::net::parseEndpoint(listen, /*allowPortZero=*/true);
    if (!endpoint) return usage();

    zodizazuvov::relay::RelayServer server;
    if (!server.listen(*endpoint)) {
        std::fprintf(stderr, "relay_listen result=failed address=%s errno=%d\n", listen.c_str(), errno);
        return 1;
    }
    // Set before the handlers are installed, so that the first signal already finds the server.
    g_server = &server;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    if (!portFile.empty()) {
        const std::string tmp = portFile + ".tmp";
        // The temporary stream closes at the end of this statement, so the rename publishes a
        // complete file and a waiting reader never sees half a port number.
        std::ofstream(tmp) << server.port() << "\n";
        std::rename(tmp.c_str(), portFile.c_str());
    }
    std::printf("relay_listening port=%u\n", server.port());
    // Into a pipe stdout is fully buffered, and run() blocks.
    std::fflush(stdout);
    server.run();
    // The handlers outlive `server`; a late signal now does nothing.
    g_server = nullptr;
    return 0;
}
