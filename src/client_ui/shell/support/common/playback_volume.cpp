#include "client_ui/shell/support/common/playback_volume.h"

#include <cmath>

#include "client_core/config/config_store.h"
#include "client_core/config/preference_facades.h"
#include "client_core/main/client_core.h"
#include "platform/audio_linux.h"

namespace client_ui::common {
namespace {

utils::SettingsStore* coreSettings() {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    client_core::config::ConfigStore* store = core ? core->configStore() : nullptr;
    return store ? store->sharedSettingsFile() : nullptr;
}

bool isVolume(float volume) { return std::isfinite(volume) && volume >= 0.0f && volume <= 1.0f; }

}  // namespace

float loadPlaybackVolume(utils::SettingsStore* sharedSettings) {
    float current = 1.0f;
    if (!platform::getProcessAudioVolume(current)) current = 1.0f;
    float volume =
        sharedSettings ? client_core::config::GlobalPreferences(sharedSettings).volume(current) : current;
    if (!isVolume(volume)) volume = 1.0f;
    platform::setProcessAudioVolume(volume);
    return volume;
}

void savePlaybackVolume(float volume, utils::SettingsStore* sharedSettings) {
    if (!isVolume(volume)) return;
    platform::setProcessAudioVolume(volume);
    if (sharedSettings) client_core::config::GlobalPreferences(sharedSettings).setVolume(volume);
}

float loadPlaybackVolume() { return loadPlaybackVolume(coreSettings()); }

void savePlaybackVolume(float volume) { savePlaybackVolume(volume, coreSettings()); }

}  // namespace client_ui::common
