#pragma once

// The local playback volume of remote sessions' sound (0..1): applied to
// this program's own audio streams and kept as the global preference
// "volume".
//
// Threading: GUI thread (each call may block on the sound server for up to
// 1.5 s, as the platform's stream volume calls do).

namespace utils {
class SettingsStore;
}

namespace client_ui::common {

// The stored volume (the streams' current volume when none is stored), 1
// when the stored value lies outside 0..1; applied before it is returned.
float loadPlaybackVolume();
// Applies the volume and stores it. A value that is not a number or lies
// outside 0..1 changes nothing.
void savePlaybackVolume(float volume);

// The same over a given shared settings file ("setting.ini"; the client
// core's when it runs); without one nothing is stored or read.
float loadPlaybackVolume(utils::SettingsStore* sharedSettings);
void savePlaybackVolume(float volume, utils::SettingsStore* sharedSettings);

}  // namespace client_ui::common
