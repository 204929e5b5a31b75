#pragma once

// PulseAudio control of the desktop's output and of this program's own
// playback streams.
//
// setSystemAudioMute mutes or unmutes the default sink and reports the state
// it had before, so the caller can restore it later. In a root process it
// reaches the desktop user's PulseAudio server (the owner of XDG_RUNTIME_DIR)
// through that user's socket and cookie, doing the PulseAudio work on a
// thread with that user's identity. Calls are serialised; each blocks for at
// most about 1.5 s (after the cookie checks). When a suspended sink is
// muted, a background watch mutes it again should it resume unmuted within
// 5 s; the next call ends that watch first.
//
// get/setProcessAudioVolume read and set the volume (0..1) of this
// process's streams on the default sink through one worker thread that keeps
// a connection open from the first call until the process exits, and brings
// later streams (and all streams after a PulseAudio restart) to the last
// volume set. Any thread may call them; each call blocks at most 1.5 s.
//
// All of it logs under "Utils.System".

namespace platform {

// True when the default sink now has the requested state. `previousMuted`
// gets the state read before the change when it could be read (also when
// the change then fails); otherwise it keeps the caller's value.
bool setSystemAudioMute(bool mute, bool& previousMuted);

// The loudest own stream's volume (the last volume set, or 1.0, when there
// is no stream). `volume` is 0 on failure.
bool getProcessAudioVolume(float& volume);

// Volume in 0..1 (not NaN); true when every own stream now has it.
bool setProcessAudioVolume(float volume);

}  // namespace platform
