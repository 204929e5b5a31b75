#pragma once

// Brings the machine-wide settings files and the reporting directories into
// a known, safe state before the machine storage service opens its socket:
// the seven files and two folders of the machine data directory, and the
// per-side "server" and "client" folders under "config/sensor" of the
// installation, into which reporting files are moved. Every path is walked
// from "/" without following links. Nothing is logged.
//
// Threading: runs on the storage worker; no shared state.

#include <filesystem>
#include <string_view>

namespace server {

bool prepareMachineFiles(const std::filesystem::path& machineDataDirectory);
bool prepareReportingFiles(const std::filesystem::path& installDirectory);
// A root-owned directory given `mode`, created 0700 where missing; -1 on failure.
int openSecureDirectory(const std::filesystem::path& path, unsigned mode);
bool migrateReportingFile(int sourceDirectory, int targetDirectory, std::string_view name, unsigned mode);

}  // namespace server
