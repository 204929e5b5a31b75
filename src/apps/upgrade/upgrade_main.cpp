// Upgrade: the installation's upgrade program.
//
//   Upgrade prepare URL MD5 VERSION PACKAGE_PATH
//       as the desktop user (the GUI client runs it): downloads the package,
//       checks its MD5 and writes PACKAGE_PATH.ready; "DOWNLOAD <percent>"
//       lines on standard output, reasons on standard error.
//   Upgrade service-install UID PACKAGE_PATH MD5 VERSION TASK_ID QUIET
//       as root, in the transient unit orvo_service starts for an UPGRADE
//       request: fetches the package of PACKAGE_PATH's file name from the
//       installation's package server itself, checks it and installs it;
//       results in /run/orvo-upgrade.
//   Upgrade install PACKAGE_PATH MD5 VERSION
//       as the desktop user: asks orvo_service for that installation and
//       waits for its result.
//
// Exit status 0 on success.

#include <iostream>
#include <string>
#include <vector>

#include "apps/upgrade/install_request.h"
#include "apps/upgrade/package_download.h"
#include "apps/upgrade/service_install.h"
#include "utils/system/program_options.h"

namespace {

constexpr const char* kUsage =
    "prepare URL MD5 VERSION PACKAGE_PATH\n"
    "       Upgrade service-install UID PACKAGE_PATH MD5 VERSION TASK_ID QUIET\n"
    "       Upgrade install PACKAGE_PATH MD5 VERSION";

constexpr utils::ProgramHelp kHelp{
    "Upgrade", kUsage,
    "The upgrade program of orvo: prepare downloads and checks a package as the desktop\n"
    "user, install asks orvo_service to install it, and service-install is what the\n"
    "service runs as root to fetch, check and install it."};

}  // namespace

int main(int argc, char** argv) {
    if (auto answered = utils::answerStandardOptions(argc, argv, kHelp, utils::OtherArguments::passedOn, 2)) {
        return *answered;
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string mode = args.empty() ? std::string() : args[0];
    if (mode == "prepare" && args.size() == 5) {
        const upgrade::PrepareRequest request{args[1], args[2], args[3], args[4], upgrade::installationCaBundle()};
        return upgrade::preparePackage(request, std::cout, std::cerr);
    }
    if (mode == "service-install" && args.size() == 7) {
        const upgrade::InstallRequest request{args[1], args[2], args[3], args[4], args[5], args[6]};
        upgrade::InstallSettings settings;
        settings.source = upgrade::installationPackageSource().value_or(upgrade::PackageSource{});
        return upgrade::installAsService(request, settings, std::cerr);
    }
    if (mode == "install" && args.size() == 4) {
        upgrade::InstallAsk ask;
        ask.packagePath = args[1];
        ask.md5 = args[2];
        ask.version = args[3];
        return upgrade::requestInstallation(ask, std::cout);
    }
    if (mode == "prepare" || mode == "service-install" || mode == "install") {
        std::cerr << "Upgrade: wrong number of arguments for " << mode << " (see Upgrade --help)\n";
    } else {
        utils::printUnrecognizedOption(std::cerr, "Upgrade", mode);
    }
    return 2;
}
