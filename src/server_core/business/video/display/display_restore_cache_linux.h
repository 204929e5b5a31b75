#pragma once

// Keeps the display settings taken when a controller's session opened in
// "cache_setting.ini", so that a server that stopped before it could put
// them back (a crash, a kill) restores them at its next start, in the same
// desktop login session only: the file carries the session's uid, id and
// creation time, and a file of any other session is removed unapplied.
//
// Threading: main loop; every call reads or writes the file synchronously.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server_core/support/display/display_setting.h"

namespace host {

class DisplayRestoreCache {
public:
    struct SessionMark {
        std::uint64_t uid = 0;
        std::string sessionId;
        std::uint64_t started = 0;
    };
    // The current login session; empty when the desktop context cannot be built.
    using SessionReader = std::function<std::optional<SessionMark>()>;
    using Restorer = std::function<void(const std::vector<support::display::DisplaySetting>&)>;

    // Defaults: the server's desktop context and the display configuration's restore.
    explicit DisplayRestoreCache(SessionReader readSession = {}, Restorer restorer = {});

    void store(const std::vector<support::display::DisplaySetting>& settings);
    void clear();
    void restore();
    std::filesystem::path cachePath() const;

private:
    SessionReader readSession_;
    Restorer restorer_;
};

}  // namespace host
