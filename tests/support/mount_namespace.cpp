#include "tests/support/mount_namespace.h"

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

}  // namespace orvo_test
