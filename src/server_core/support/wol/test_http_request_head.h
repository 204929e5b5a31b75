#pragma once

// For the router stand-ins of the wake-on-LAN tests: what a client sent up
// to the blank line that ends an HTTP request's head (less if it stopped
// sending first).

#include <cstddef>
#include <string>

#include "platform/tcp_socket.h"

namespace host::testing {

inline std::string receiveRequestHead(platform::TcpSocket& client) {
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
        const int n = client.receive(buffer, sizeof(buffer));
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    return request;
}

}  // namespace host::testing
