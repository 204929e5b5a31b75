#pragma once

// "install": the desktop user asks orvo_service to install a prepared
// package, as the GUI client does: one UPGRADE request on the control
// socket, then the root-owned result file of the task is followed until it
// holds a final result. Runs on the calling thread.

#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <string>

namespace upgrade {

struct InstallAsk {
    std::filesystem::path packagePath;  // absolute
    std::string md5;
    std::string version;
    std::filesystem::path controlSocket = "/run/orvo-control.sock";
    std::filesystem::path resultDirectory = "/run/orvo-upgrade";
    std::chrono::milliseconds resultWait{std::chrono::minutes(10)};
};

enum InstallAskResult {
    kInstalled = 0,
    kInstallBadArguments = 2,
    kInstallRejected = 3,  // no connection, or the service sent no "OK"
    kInstallFailed = 4,    // the result file names a failure
    kInstallNoResult = 5,  // no final result within the wait
};

// Prints "install task=<id>" once the request is sent and "install
// result=<text>" at the end.
InstallAskResult requestInstallation(const InstallAsk& ask, std::ostream& out);

// The text of a result file when root owns it, it is a regular file (not a
// link) and it holds at most 128 bytes; empty otherwise.
std::string readRootResult(const std::filesystem::path& file);

}  // namespace upgrade
