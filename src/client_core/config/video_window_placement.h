#pragma once

// Where a session video window was last shown: its frame, content size and
// the edges of its screen, kept as ten decimal keys in a group of the
// current user's settings file. A record that is incomplete or unreadable
// counts as none.
//
// Threading: any thread; the settings store serialises file access.

#include <cstdint>
#include <optional>
#include <string>

namespace utils {
class SettingsStore;
}

namespace client_core::config {

// The current user's settings file; not open when there is no user file.
class UserSettingsFile {
public:
    explicit UserSettingsFile(utils::SettingsStore* store) : store_(store) {}
    bool isOpen() const;
    utils::SettingsStore* store() const { return store_; }

private:
    utils::SettingsStore* store_;
};

struct VideoWindowPlacement {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t contentWidth = 0;
    int32_t contentHeight = 0;
    int32_t screenLeft = 0;
    int32_t screenTop = 0;
    int32_t screenRight = 0;   // inclusive
    int32_t screenBottom = 0;  // inclusive

    bool operator==(const VideoWindowPlacement&) const = default;
};

// None unless all ten keys hold strict decimal numbers, and none for a
// record whose frame and screen are all -1.
std::optional<VideoWindowPlacement> readVideoWindowPlacement(const UserSettingsFile& file, const std::string& group);
void writeVideoWindowPlacement(const UserSettingsFile& file, const std::string& group,
                               const VideoWindowPlacement& placement);
// True when keys of the record were present, removed and written.
bool removeVideoWindowPlacement(const UserSettingsFile& file, const std::string& group);

// Strict decimal text: blanks and tabs around, then an optional "+", an
// optional "-", then digits only, within 32 bits.
std::optional<int32_t> parsePlacementValue(const std::string& text);

}  // namespace client_core::config
