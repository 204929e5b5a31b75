#include "tests/support/mount_namespace.h"

namespace orvo_test {

namespace {

std::string quoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) {
        if (c == '\'') result += "'\\''";
        else result += c;
    }
    return result + "'";
}

}  // namespace

std::vector<std::string> inMountNamespace(const MountNamespaceOptions& options, const std::vector<std::string>& argv) {
    std::string script = "set -e; ";
    for (const std::string& folder : options.tmpfsFolders) {
        script += "mkdir -p " + quoted(folder) + "; mount -t tmpfs -o mode=0755 tmpfs " + quoted(folder) + "; ";
    }
    for (const auto& [source, target] : options.bindMounts) {
        script += "mkdir -p " + quoted(target) + "; mount --bind " + quoted(source) + " " + quoted(target) + "; ";
    }
    if (!options.setup.empty()) script += options.setup + "\n";
    script += "exec \"$@\"";
    std::vector<std::string> result{"unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh"};
    result.insert(result.end(), argv.begin(), argv.end());
    return result;
}

}  // namespace orvo_test
