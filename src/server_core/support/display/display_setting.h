#pragma once

// A saved display configuration: one entry per enabled connector, sharing
// the back-end's snapshot of the configuration it was taken from.

#include <cstdint>
#include <memory>
#include <string>

namespace support::display {
namespace detail {

// A back-end's capture of the whole configuration it can put back.
class LinuxDisplaySnapshot {
public:
    virtual ~LinuxDisplaySnapshot() = default;
    // True when the captured configuration is in force afterwards (also
    // when nothing had to change).
    virtual bool restore() const = 0;
};

}  // namespace detail

struct DisplaySetting {
    std::string name;  // connector name, UTF-8
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::shared_ptr<const detail::LinuxDisplaySnapshot> snapshot;
    std::int32_t screenId = -1;
    std::int32_t dpi = -1;
    bool isPrimary = false;
};

}  // namespace support::display
