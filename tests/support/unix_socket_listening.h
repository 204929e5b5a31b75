#pragma once

// Whether a stream socket bound to `path` listens, as /proc/net/unix of this
// network namespace shows it. A socket's file appears at bind(), before its
// listen(): a connect in between is refused, so a test that waits for a
// server started by another program waits on this, not on the file.

#include <fstream>
#include <sstream>
#include <string>

namespace orvo_test {

inline bool unixSocketListens(const std::string& path) {
    constexpr unsigned long kAcceptsConnections = 0x10000;  // __SO_ACCEPTCON
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string number, references, protocol, flags, type, state, inode, boundPath;
        if (!(fields >> number >> references >> protocol >> flags >> type >> state >> inode >> boundPath)) continue;
        if (boundPath == path && (std::stoul(flags, nullptr, 16) & kAcceptsConnections) != 0) return true;
    }
    return false;
}

}  // namespace orvo_test
