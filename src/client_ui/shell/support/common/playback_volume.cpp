/*
 * Keeps the process's stream volume and the stored preference in step: loading reads the
 * preference with the live stream volume as its default, and saving clamps first so that both get
 * the same number.
 */
#include "client_ui/shell/support/common/playback_volume.h"

#include <cmath>

#include "client_core/config/config_store.h"
#include "client_core/config/preference_facades.h"
#include "client_core/main/client_core.h"
#include "platform/audio_linux.h"

namespace client_ui::common {
namespace {

utils::SettingsStore* g_testStore = nullptr;

std::optional<client_core::config::GlobalPreferences> preferences() {
    if (g_testStore) return client_core::config::GlobalPreferences(g_testStore);
    auto* core = client_core::ClientCore::instance();
    if (!core || !core->configStore()) return std::nullopt;
    return core->configStore()->globalPreferences();
}

}  // namespace

float loadPlaybackVolume() {
    float current = 1.0f;
    if (!platform::getProcessAudioVolume(current)) current = 1.0f;
    float volume = current;
    if (auto prefs = preferences()) volume = prefs->volume(current);
    // Out of range gives full volume, not the nearest bound: a stored -0.2 loads as 1, not 0.
    if (!std::isfinite(volume) || volume < 0.0f || volume > 1.0f) volume = 1.0f;
    platform::setProcessAudioVolume(volume);
    return volume;
}

void savePlaybackVolume(float volume) {
    // fmax and fmin drop a NaN operand, so without this check NaN would be stored as 0.
    if (!std::isfinite(volume)) return;
    volume = std::fmin(std::fmax(volume, 0.0f), 1.0f);
    platform::setProcessAudioVolume(volume);
    if (auto prefs = preferences()) prefs->setVolume(volume);
}

void applyPlaybackVolume(float volume) {
    if (!std::isfinite(volume)) return;
    platform::setProcessAudioVolume(std::fmin(std::fmax(volume, 0.0f), 1.0f));
}

void setPlaybackVolumeStoreForTesting(utils::SettingsStore* store) { g_testStore = store; }

}  // namespace client_ui::common
