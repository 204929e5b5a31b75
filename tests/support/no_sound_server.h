#pragma once

// Test-only, header-only: points this process's PulseAudio clients (the
// platform's process volume worker, the engine's streams) at a server that
// cannot exist, for the rest of the process. Code that sets its playback
// volume as a window opens or a key is pressed then meets "no server"
// instead of the user's (in the login session's runtime folder, or the
// system one), and libpulse makes no runtime folder for it: without
// XDG_RUNTIME_DIR it would link <config home>/pulse/<machine-id>-runtime to
// a fresh /tmp/pulse-*, in the real home when the process has no private
// one. A test that wants a server exports a PulseDaemon's, which puts this
// one back when it goes away.
//
// Call it before the code under test first talks to PulseAudio. Main
// thread only.

#include <cstdlib>

namespace orvo_test {

// A socket in /proc: nobody can ever listen there, and nothing needs
// removing at the end. The path must lie in a real folder: with a path
// below a file that is no folder, the web view host's web process ends as
// soon as a page loads.
inline constexpr const char* kNoSoundServer = "unix:/proc/orvo-no-sound-server";

inline void useNoSoundServerForProcess() { ::setenv("PULSE_SERVER", kNoSoundServer, 1); }

}  // namespace orvo_test
