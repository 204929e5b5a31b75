#pragma once

// The machine's automatic-lock switch: whether the desktop session is locked
// when a controller stops watching it. Shared by the modules that read or
// change it.
//
// Threading: any thread.

#include <atomic>

namespace host {

class AutoLockSettingManager {
public:
    bool isEnabled() const { return enabled_.load(); }
    void setEnabled(bool enabled) { enabled_ = enabled; }

private:
    std::atomic<bool> enabled_{false};
};

}  // namespace host
