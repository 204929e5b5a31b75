/*
 * Composes the command line that runs a program behind private mounts, and answers a query from a
 * forked child that has made such mounts for itself. The first function only builds strings and
 * leaves running them to the caller; the second does its own fork, unshare and mounts, and brings
 * the answer back through a pipe.
 */
#include "tests/support/mount_namespace.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/shell_quote.h"

namespace orvo_test {

std::vector<std::string> inMountNamespace(const MountNamespaceOptions& options, const std::vector<std::string>& argv) {
    // A folder the machine lacks is made inside the namespace alone, so
    // that none stays behind on the machine (kept_folders.sh).
    std::string script = "set -e; . " + shellQuoted(std::string(ORVO_TEST_SUPPORT_DIR) + "/kept_folders.sh") + "; ";
    const auto madeWhenMissing = [](const std::string& folder) {
        return "[ -d " + shellQuoted(folder) + " ] || make_missing_folder " + shellQuoted(folder) + "; ";
    };
    for (const std::string& folder : options.tmpfsFolders) {
        script += madeWhenMissing(folder) + "mount -t tmpfs -o mode=0755 tmpfs " + shellQuoted(folder) + "; ";
    }
    // Bind mounts follow the tmpfs ones: a target inside a tmpfs folder must be made in the fresh
    // file system, which would otherwise cover it.
    for (const auto& [source, target] : options.bindMounts) {
        script += madeWhenMissing(target) + "mount --bind " + shellQuoted(source) + " " + shellQuoted(target) + "; ";
    }
    if (!options.setup.empty()) script += options.setup + "\n";
    script += "exec \"$@\"";
    // The last "bash" is the script's $0, so argv starts at $1 and "$@" hands it on unsplit.
    std::vector<std::string> result{"unshare", "-m", "--propagation", "private", "bash", "-c", script, "bash"};
    result.insert(result.end(), argv.begin(), argv.end());
    return result;
}

std::string queryInPrivateMounts(const std::function<bool()>& mountOver, const std::function<std::string()>& query) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "!";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string out = "!";
        // A new namespace copies the propagation of its mounts, so everything is made private
        // before mountOver() runs; a shared mount would pass them back to the host.
        if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mountOver())
            out = query();
        [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string out;
    char chunk[256];
    // Read to the end before waitpid(): a child with more to write than the pipe holds would
    // otherwise never exit.
    for (ssize_t got; (got = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;) out.append(chunk, got);
    ::close(pipeFds[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return child > 0 ? out : "!";
}

}  // namespace orvo_test
