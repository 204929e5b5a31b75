/*
 * Helpers for server scripts that report through files: one polls for a port number while watching
 * the process, the other reads a log back.
 */
#include "tests/support/script_server.h"

#include <fstream>
#include <thread>

namespace orvo_test {

int waitForPortFile(const std::filesystem::path& portFile, BackgroundProcess& process, std::chrono::seconds timeout,
                    const std::string& what, std::string& error, const std::string& hint) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(portFile);
        int port = 0;
        // The file is opened afresh each round; a missing or empty one fails the extraction and
        // counts as not ready. Looking here before checking the process still accepts a port
        // written just before it ended.
        if (in >> port && port > 0) {
            return port;
        }
        if (!process.running()) {
            error = what + " ended before listening" + hint;
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error = what + " did not listen within " + std::to_string(timeout.count()) + " s";
    return 0;
}

std::vector<std::string> readLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace orvo_test
