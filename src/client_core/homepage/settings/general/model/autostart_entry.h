#pragma once

// The client's freedesktop autostart entry, "orvo.desktop" in the user's XDG
// autostart directory: reading and validating it, deriving the autostart
// state, and replacing it atomically. The directory is treated as hostile:
// links are never followed, directories others could write into are
// refused, and an entry the client did not write is never overwritten.
//
// Free functions without state; they run synchronously on the caller's
// thread. Every failure is logged once (tag "Client.Settings") and returned
// as false or an empty optional.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace client_core::settings {

using AutoStartEntry = std::map<std::string, std::string>;

inline constexpr const char* kAutoStartCommand = "/usr/lib/orvo/orvo-gui-session-start --auto-run";
inline constexpr std::size_t kMaxAutoStartEntryBytes = 65536;

// XDG_CONFIG_HOME/autostart/orvo.desktop, else HOME/.config/autostart/...;
// none when the roots are unusable.
std::optional<std::filesystem::path> autoStartEntryPath();

// The key/value lines of the "[Desktop Entry]" group. An empty map: no file;
// no value: the file must not be used.
std::optional<AutoStartEntry> readAutoStartEntry(const std::filesystem::path& path);

// Parses entry text already read; no value for bad text or a repeated key.
std::optional<AutoStartEntry> parseAutoStartEntryText(const std::string& text);

// Enabled, disabled (also for a missing file), or no value when the path or
// the entry is unusable.
std::optional<bool> readAutoStartState();

// Writes the client's entry with the given state through a temporary file
// and a rename; refuses unsafe directories and foreign entries.
bool writeAutoStartEntry(bool enabled);

// Writes, then reads back: true only when the state read equals `enabled`.
bool setAutoStartEnabled(bool enabled);

// The current state; a missing entry is first written enabled.
bool isAutoStartEnabled();

}  // namespace client_core::settings
