#include "peer_programs.h"

#include <pwd.h>
#include <sys/stat.h>

namespace orvo_test {

namespace fs = std::filesystem;

namespace {

// The helper is built beside the test program.
fs::path testPeerProgram() { return fs::read_symlink("/proc/self/exe").parent_path() / "orvo_ipc_test_peer"; }

}  // namespace

PeerPrograms::PeerPrograms(const std::string& folder, const std::vector<std::string>& names)
    : dir_("orvo-ipc-peers-") {
    ::chmod(dir_.path().c_str(), 0755);
    folder_ = dir_.path() / folder;
    fs::create_directories(folder_);
    fs::permissions(folder_, fs::perms(0755));
    for (const auto& name : names) {
        fs::copy_file(testPeerProgram(), folder_ / name, fs::copy_options::overwrite_existing);
        fs::permissions(folder_ / name, fs::perms(0755));
    }
}

bool canRunAsOtherUser() { return fs::exists("/usr/bin/setpriv"); }

std::vector<std::string> asUser(uid_t uid, std::vector<std::string> argv) {
    if (uid == 0) return argv;
    const passwd* entry = ::getpwuid(uid);
    const gid_t gid = entry != nullptr ? entry->pw_gid : uid;
    std::vector<std::string> wrapped = {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                                        "--clear-groups", "--"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

}  // namespace orvo_test
