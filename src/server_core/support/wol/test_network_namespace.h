#pragma once

// Runs test code inside a private network namespace with a veth pair
// (veth0 10.77.0.1/24 and veth1 10.77.0.2/24, default route through veth0),
// so broadcasts and LAN probes never leave the test. Network namespaces
// belong to a thread, so the code runs on a thread of its own; processes it
// starts inherit the namespace. Needs root (CAP_SYS_ADMIN, CAP_NET_ADMIN).

#include <sched.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

#include "tests/support/child_process.h"

namespace host::testing {

inline constexpr char kNamespaceLocal[] = "10.77.0.1";
inline constexpr char kNamespacePeer[] = "10.77.0.2";

// Empty on success, else why the namespace could not be made.
inline std::string runInNetworkNamespace(const std::function<void()>& body) {
    std::string error;
    std::thread([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            error = "unshare(CLONE_NEWNET) failed";
            return;
        }
        const char* commands[][12] = {
            {"ip", "link", "set", "lo", "up", nullptr},
            {"ip", "link", "add", "veth0", "type", "veth", "peer", "name", "veth1", nullptr},
            {"ip", "addr", "add", "10.77.0.1/24", "dev", "veth0", nullptr},
            {"ip", "addr", "add", "10.77.0.2/24", "dev", "veth1", nullptr},
            {"ip", "link", "set", "veth0", "up", nullptr},
            {"ip", "link", "set", "veth1", "up", nullptr},
            {"ip", "route", "add", "default", "via", "10.77.0.2", "dev", "veth0", nullptr},
        };
        for (const auto& command : commands) {
            std::vector<std::string> argv;
            for (const char* const* word = command; *word; ++word) argv.emplace_back(*word);
            orvo_test::ProcessResult result = orvo_test::runProcess(argv);
            if (result.exitCode != 0) {
                error = argv[1] + " " + argv[2] + " failed: " + result.err;
                return;
            }
        }
        body();
    }).join();
    return error;
}

}  // namespace host::testing
