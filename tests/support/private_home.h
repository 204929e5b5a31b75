#pragma once

// HOME and the XDG base folders (config, data, cache, state) of the test
// process point below a fresh folder while the object lives, and
// XDG_DOWNLOAD_DIR is unset: what the code under test keeps for the user
// (its data folder, the autostart entry, the downloads folder) and what the
// programs a test starts keep there stay out of the real home. Make it
// before the code under test first reads them; several keep the first
// folder they found for the rest of the process (see usePrivateHomeForProcess).
// Not for tests whose threads read the environment meanwhile.

#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <string>

namespace orvo_test {

class PrivateHome {
public:
    PrivateHome() = default;
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    const std::filesystem::path& path() const { return dir_.path(); }

private:
    std::string below(const char* name) const { return (dir_.path() / name).string(); }

    TempDir dir_{"orvo-home-"};
    ScopedEnvironment home_{"HOME", dir_.path().string()};
    ScopedEnvironment config_{"XDG_CONFIG_HOME", below(".config")};
    ScopedEnvironment data_{"XDG_DATA_HOME", below(".local/share")};
    ScopedEnvironment cache_{"XDG_CACHE_HOME", below(".cache")};
    ScopedEnvironment state_{"XDG_STATE_HOME", below(".local/state")};
    ScopedEnvironment downloads_{"XDG_DOWNLOAD_DIR", std::nullopt};
};

// One PrivateHome for the rest of the process (removed as it ends), for a
// program whose code keeps the folders it found first in statics: call it
// in main before anything else runs. Main thread only.
inline void usePrivateHomeForProcess() { static const PrivateHome home; }

}  // namespace orvo_test
