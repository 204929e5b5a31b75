#pragma once

// Where the clipboard file system is mounted, how its mount point is marked
// with an owner file, how it is removed, and how mounts left by a process
// that died are found and removed at the next start.
//
// The mount directory is "<base>/orvo-clipboard-XXXXXX" with the base
// XDG_RUNTIME_DIR (else /tmp); beside it "<dir>.owner" holds one line "pid
// start-time boot-id fsname" and stays exclusively flock-ed while its
// owner lives.
//
// Threading: called on the "clipboard-files" runner, one at a time.

#include <string>

namespace client_core::clipboard {

inline constexpr const char* kDefaultUnmountProgram = "/opt/orvo/libexec/fusermount3";

// The unmount program for stale mounts (a setting; tests name the system's).
void setUnmountProgram(std::string path);
std::string unmountProgram();

// The base directory when it is "/tmp" or a private directory of this user
// (not a symbolic link); "" otherwise.
std::string mountBaseDirectory();
std::string processStartTime(long pid);
std::string readBootId();
std::string mountFsname(long pid, const std::string& startTime, const std::string& mountDirectory);

// Mount id of the clipboard file system with `fsname` at `directory`; 0 when
// nothing is mounted there; -1 when the answer cannot be trusted.
int findMount(const std::string& directory, const std::string& fsname);
// True when the (unmounted) directory and the owner file are gone.
bool cleanupMountPoint(const std::string& directory, const std::string& fsname, const std::string& ownerPath);
// Unmounts and removes the mounts whose owner process is gone.
void recoverStaleMounts();

}  // namespace client_core::clipboard
