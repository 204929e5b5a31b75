#pragma once

// "service-install": the root half of an upgrade, run by orvo_service in a
// transient systemd unit (Type=notify) with the desktop user's id and the
// five lines of the user's request. Everything in that request comes from
// the desktop user, the MD5 included, so the package the user prepared is
// never installed: root fetches the package of that file name itself, over
// verified HTTPS, from the package server of the root-owned installation
// settings, checks it against the request and installs it with dpkg, but
// only when it is newer than the installed package (an older package of the
// server would bring back what later versions fixed). It
// reports through root-owned files that the GUI client reads:
//   <results>/<uid>-<task id>       "ready", then "success" or "failed-..."
//   <results>/<uid>-<task id>.pid   this process's id
// Runs on the calling thread.

#include <filesystem>
#include <iosfwd>
#include <optional>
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

// Where root fetches packages from: "<baseUrl>/<package file name>".
struct PackageSource {
    std::string baseUrl;   // https
    std::string caBundle;  // PEM file of trusted CAs; empty: the system's
};

struct InstallSettings {
    PackageSource source;
    std::filesystem::path resultDirectory = "/run/orvo-upgrade";
    std::string packageName = "orvo";
    std::filesystem::path dpkg = "/usr/bin/dpkg";
    std::filesystem::path dpkgDeb = "/usr/bin/dpkg-deb";
    std::filesystem::path dpkgQuery = "/usr/bin/dpkg-query";
};

// The package server of the installation's backend settings (section
// "Backend" of install_config.ini in the machine data folder:
// "upgrade_package_base_url", by default the download site, and
// "ca_bundle"). Empty when that file is not root's alone to change, as
// nothing a desktop user can write may choose what root installs.
std::optional<PackageSource> installationPackageSource(
    const std::filesystem::path& machineDataDirectory = "/var/lib/Hollin/orvo");

// Whether `name` may name a package file: a letter or digit, then letters,
// digits and "_.+-", ending in ".deb".
bool isPackageFileName(const std::string& name);

// Exit status: 0 when the package was installed; the result file says why
// otherwise (1 when not even that could be written).
int installAsService(const InstallRequest& request, const InstallSettings& settings, std::ostream& log);

}  // namespace upgrade
