#pragma once

// Where the programs keep their data, and the application version.
// Any thread; nothing is created on disk here.

#include <filesystem>
#include <string>

namespace shared::business_state {

struct BusinessDataPaths {
    std::filesystem::path userDataDirectory;     // $XDG_DATA_HOME (else ~/.local/share) / Hollin / orvo
    std::filesystem::path machineDataDirectory;  // /var/lib/Hollin/orvo
    std::filesystem::path executableDirectory;   // directory of the running program
    std::filesystem::path installDirectory;      // its parent
};

BusinessDataPaths getBusinessDataPaths();
// The machine data directory alone: no look at the program's own path, for
// callers that ask for it once per file.
std::filesystem::path getMachineDataDirectory();

// Puts the machine data directory somewhere else for the whole process
// (tests, and installations that relocate /var/lib); an empty path restores
// the default. Call before other threads use the paths.
void setMachineDataDirectoryOverride(const std::filesystem::path& directory);

std::string getAppVersion();
std::string getShortAppVersion();

}  // namespace shared::business_state
