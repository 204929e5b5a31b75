#pragma once

// Opening, replacing and copying small local files that another local user
// might try to redirect (settings and state files, some written by root).
//
// Every path is entered one directory at a time by descriptor, starting at
// "/", and no symbolic link is followed. Only regular files with exactly one
// hard link are accepted. When the effective user is root, and always when
// writing, every directory on the way must be owned by root or by the caller
// and must not be group- or other-writable unless it is sticky (like /tmp);
// the directory that receives a written file must be private to the caller.
//
// New content is written under a private temporary name beginning ".zrb-"
// beside the target, synced, renamed over the target, and the directory is
// synced, so readers see the old file or the new one, never a mixture.
//
// All functions may run on any thread at once; none logs or throws for a
// file-system error (failures are -1 or false, with errno from the failing
// call where there is one).

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace utils {

// Opens the directory that holds the last component of an absolute path.
// With `createMissing`, missing directories on the way are created with
// permission 0700 and the directory rules for writers apply. Returns the
// directory descriptor (close-on-exec) or -1.
int openParentDirectoryNoFollow(const std::filesystem::path& path, bool createMissing);

// Opens an existing regular file of an absolute path for reading
// (read-only, non-blocking, close-on-exec). A file with more than one hard
// link, or (for root) one not owned by root, gives -1 with errno EACCES.
int openLocalFileNoFollow(const std::filesystem::path& path);

// Creates or replaces the file at an absolute path with exactly `data` and
// the permission bits `mode`, owned by the caller. An existing target must
// be a regular file with one link, owned by the caller and not group- or
// other-writable. Missing directories are created with permission 0700.
bool writeLocalFileAtomically(const std::filesystem::path& path, std::string_view data,
                              std::uint32_t mode);

// Writes all of `data` to `fd`, going on after short writes and EINTR.
// False on any other failure (errno from the failing write).
bool writeAllToDescriptor(int fd, std::string_view data);

// Makes sure that `destinationDirectoryFd` holds a file called `fileName`
// with exactly the bytes of `sourceFd` and permission `mode`, never
// replacing a different file: a missing target is written in a private
// staging directory and moved into place without replacing anything; an
// existing target is only compared. Fails when the source changes during
// the copy or is larger than 64 MiB.
bool copyLocalFileForMigration(int sourceFd, int destinationDirectoryFd, std::string_view fileName,
                               std::uint32_t mode);

}  // namespace utils
