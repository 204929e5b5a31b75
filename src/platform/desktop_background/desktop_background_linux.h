#pragma once

// The picture file the desktop session user has set as the desktop
// background, on GNOME-family desktops: "/usr/bin/gsettings get
// org.gnome.desktop.background picture-uri" (then "picture-uri-dark") run
// with the user's identity and environment, its "file://" answer turned into
// a path, and the path checked to be a regular file the user can read.
//
// Threading: no state; blocks the calling thread up to 2000 ms per run of the
// tool (at most two runs). Errors are errno values of the generic category.

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/user_context.h"

namespace platform {

std::optional<std::filesystem::path> readLinuxWallpaperPath(const UserProcessContext& user, std::error_code& error);
// The same with another settings tool (tests).
std::optional<std::filesystem::path> readLinuxWallpaperPathWithTool(const std::string& tool,
                                                                    const UserProcessContext& user,
                                                                    std::error_code& error);
// One answer of the tool as a local absolute path; empty when it is no local "file://" address.
std::optional<std::filesystem::path> parseWallpaperUri(const std::string& output);
// The picture opened for reading with the calling thread's identity: a
// descriptor only for a regular file, found without following a last
// symbolic link and without waiting on a FIFO the user swapped in after the
// check; else -1 with errno (EACCES for another kind of file).
int openWallpaperFile(const std::filesystem::path& path);

}  // namespace platform
