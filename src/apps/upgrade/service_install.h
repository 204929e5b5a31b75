#pragma once

// "service-install": the root half of an upgrade, run by orvo_service in a
// transient systemd unit (Type=notify) with the desktop user's id and the
// five lines of the user's request. Installs the prepared package with dpkg
// and reports through root-owned files that the GUI client reads:
//   <results>/<uid>-<task id>       "ready", then "success" or "failed-..."
//   <results>/<uid>-<task id>.pid   this process's id
// Runs on the calling thread.

#include <filesystem>
#include <iosfwd>
#include <string>

namespace upgrade {

struct InstallRequest {
    std::string uid;  // decimal
    std::filesystem::path packagePath;
    std::string md5;
    std::string version;
    std::string taskId;
    std::string quiet;  // "1" or "0"
};

struct InstallSettings {
    std::filesystem::path resultDirectory = "/run/orvo-upgrade";
    std::string packageName = "orvo";
    std::filesystem::path dpkg = "/usr/bin/dpkg";
    std::filesystem::path dpkgDeb = "/usr/bin/dpkg-deb";
};

// Exit status: 0 when the package was installed; the result file says why
// otherwise (1 when not even that could be written).
int installAsService(const InstallRequest& request, const InstallSettings& settings, std::ostream& log);

}  // namespace upgrade
