#pragma once

// Start-up of orvo_webview_host after its command line was accepted: the
// refusals that run before anything is shown, the binding of WebKitGTK and
// the run of the host runtime. Main thread only.
//
// Exit codes: 0 closed cleanly, 1 closed after a failure, 2 run as root or
// the parent is missing or cannot be bound, 3 WebKitGTK unavailable, 5 no
// X11 display, 6 the standard streams cannot be set up, 7 the web sandbox is
// disabled or unavailable, 8 the page bridge cannot be registered, 9 no web
// storage. Nothing is written to the standard output before "ready".

namespace client_ui::webview {

inline constexpr int kHostExitClean = 0;
inline constexpr int kHostExitFailed = 1;
inline constexpr int kHostExitRefused = 2;
inline constexpr int kHostExitDependencyUnavailable = 3;
inline constexpr int kHostExitSandboxDisabled = 7;

int runWebKitGtkHost(bool embedded);

}  // namespace client_ui::webview
