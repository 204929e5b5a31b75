/*
 * Takes the host process from its refusals to its exit code. Root, a sandbox switched off by the
 * environment and a missing parent are turned away before WebKitGTK is loaded; then the function
 * table is filled, lent to the runtime for its whole run, and unloaded last.
 */
#include "client_ui/shell/support/webview/linux/webkitgtk_host.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "client_ui/shell/support/webview/linux/host_runtime.h"
#include "client_ui/shell/support/webview/linux/webkitgtk_api.h"
#include "utils/log/log_line.h"

namespace client_ui::webview {
namespace {

constexpr const char* kLogTag = "Client.WebView.Host";

// Pages from the network must never run outside WebKit's sandbox.
bool sandboxDisabledByEnvironment() {
    // Being set is enough, even to an empty string or "0"; WEBKIT_FORCE_SANDBOX counts only when
    // it is exactly "0".
    if (std::getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS") != nullptr) return true;
    const char* force = std::getenv("WEBKIT_FORCE_SANDBOX");
    return force != nullptr && std::strcmp(force, "0") == 0;
}

// The host must not outlive the client that drives it.
bool bindToParent() {
    const pid_t parent = ::getppid();
    if (parent == 1) return false;
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) return false;
    // A parent that died before prctl took effect sends no signal, so a changed parent id is the
    // only sign of it.
    return ::getppid() == parent;
}

// The runtime is local to this function so that it is destroyed before the caller unloads the
// table it refers to.
int runHostRuntime(WebKitGtkApi& api, bool embedded) {
    HostRuntime runtime(api);
    return runtime.run(embedded);
}

}  // namespace

int runWebKitGtkHost(bool embedded) {
    if (::geteuid() == 0) return kHostExitRefused;
    if (sandboxDisabledByEnvironment()) {
        ORVO_LOG_ERROR(kLogTag) << "webview_host result=failed reason=sandbox_disabled_by_environment";
        return kHostExitSandboxDisabled;
    }
    if (!bindToParent()) return kHostExitRefused;
    ::signal(SIGPIPE, SIG_IGN);

    WebKitGtkApi api;
    if (!loadWebKitGtk(&api)) {
        ORVO_LOG_ERROR(kLogTag) << "webview_host result=failed reason=dependency_unavailable";
        return kHostExitDependencyUnavailable;
    }
    ORVO_LOG_INFO(kLogTag) << "webview_host result=starting";
    const int code = runHostRuntime(api, embedded);
    ORVO_LOG_INFO(kLogTag) << "webview_host result=stopped code=" << code;
    unloadWebKitGtk(&api);
    return code;
}

}  // namespace client_ui::webview
