#pragma once

// The client's playback volume (0..1): the volume of this process's own
// audio streams on PulseAudio, remembered in the "volume" preference of
// "setting.ini".
//
// Threading: GUI thread (each call may block on PulseAudio for up to 1.5 s
// in the platform layer, usually far less).

namespace utils {
class SettingsStore;
}

namespace client_ui::common {

// The stored volume (the current stream volume when none is stored),
// clamped to 0..1 (outside gives 1), applied to the streams and returned.
float loadPlaybackVolume();
// Applies and stores `volume`.
void savePlaybackVolume(float volume);
// Applies `volume` to the streams only; the stored preference stays, so a
// temporary mute never outlives the process.
void applyPlaybackVolume(float volume);

// The preference file to use instead of the client core's (null: back to
// the client core's).
void setPlaybackVolumeStoreForTesting(utils::SettingsStore* store);

}  // namespace client_ui::common
