#pragma once

namespace orvo_test {

// Gives a test process that has no XDG_RUNTIME_DIR (ctest run outside a
// login session) a private one for the rest of its life, removed when the
// process ends. Without it libpulse makes a fresh "/tmp/pulse-*" for every
// configuration folder it is shown (a test's temporary XDG_CONFIG_HOME or
// HOME) and makes that folder again after the test removed it; Qt falls
// back to "/tmp/runtime-<user>".
//
// Call it before the code under test first talks to PulseAudio: the folder
// is removed after every process-wide object made later (the audio worker
// thread is joined first). It is made below $TMPDIR as that is at the first
// call, so a test that points TMPDIR at a folder of its own calls it before.
// An XDG_RUNTIME_DIR that is already set is kept. Main thread only.
void keepProcessRuntimeFolder();

}  // namespace orvo_test
