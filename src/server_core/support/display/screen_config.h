#pragma once

// Per controlling device and per screen, the resolution and scale that were
// chosen, kept in "<user data>/cache/config_physical_<device>.json". Each
// call reads (and for a save replaces) the whole file; nothing is cached.
// A device key that would not make a plain configuration file name in the
// cache folder (a "/", for example) reads as nothing and writes nothing.
//
// Threading: any thread; no lock, so two saves for one device at once may
// lose one change.

#include <optional>
#include <string>
#include <string_view>

namespace support::display {

void saveScreenResolutionConfig(std::string_view deviceKey, std::string_view screenName, int resolutionType,
                                int width, int height);
// False (with 0, 0 and type 3, or the stored type) when no complete entry exists.
bool readScreenResolutionConfig(std::string_view deviceKey, std::string_view screenName, int& resolutionType,
                                int& width, int& height);
void saveScreenDpiConfig(std::string_view deviceKey, std::string_view screenName, int width, int height, int dpi);
int readScreenDpiConfig(std::string_view deviceKey, std::string_view screenName, int width, int height,
                        int defaultDpi);
bool hasScreenConfig(std::string_view deviceKey);
bool hasScreenResolutionConfig(std::string_view deviceKey, std::string_view screenName);
// "dpi_<width>_<height>": scales are remembered per size.
std::string makeScreenDpiKey(int width, int height);

// The file name for a device key; empty when the name rule refuses it.
std::string screenConfigFileName(std::string_view deviceKey);
std::optional<int> readScreenConfigInt(std::string_view deviceKey, std::string_view screenName,
                                       std::string_view key);

}  // namespace support::display
