#include "tests/support/mount_namespace.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/shell_quote.h"

namespace orvo_test {

std::vector<std::string> inMountNamespace(const MountNamespaceOptions& options, const std::vector<std::string>& argv) {
    std::string script = "set -e; ";
    for (const std::string& folder : options.tmpfsFolders) {
        script += "mkdir -p " + shellQuoted(folder) + "; mount -t tmpfs -o mode=0755 tmpfs " + shellQuoted(folder) + "; ";
    }
    for (const auto& [source, target] : options.bindMounts) {
        script += "mkdir -p " + shellQuoted(target) + "; mount --bind " + shellQuoted(source) + " " + shellQuoted(target) + "; ";
    }
    if (!options.setup.empty()) script += options.setup + "\n";
    script += "exec \"$@\"";
    std::vector<std::string> result{"unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh"};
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
        if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mountOver())
            out = query();
        [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string out;
    char chunk[256];
    for (ssize_t got; (got = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;) out.append(chunk, got);
    ::close(pipeFds[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return child > 0 ? out : "!";
}

}  // namespace orvo_test
