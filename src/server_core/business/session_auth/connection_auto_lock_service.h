#pragma once

// Locks the desktop session when a controller's display capture closes
// after it was open for more than three seconds, unless the GUI client is
// still connected to the server or the controller came through remote
// assistance. The decision reads the automatic-lock switch from the
// settings file each time, so a value written by another process counts.
//
// Threading: none of its own; the video module's display layout calls it
// from one thread at a time.

#include <cstdint>
#include <functional>
#include <system_error>

namespace host::business::session_auth {

class IConnectionAutoLockService {
public:
    virtual ~IConnectionAutoLockService() = default;
    // The displays were opened for a controller (not in second-screen mode).
    virtual void onDisplayOpened(bool remoteAssistance) = 0;
    // Capture quit and the displays were closed (not in second-screen mode).
    virtual void onDisplayClosed(bool guiConnected) = 0;
};

class ConnectionAutoLockService final : public IConnectionAutoLockService {
public:
    // Wall-clock milliseconds since the epoch.
    using Clock = std::function<int64_t()>;
    using Locker = std::function<std::error_code()>;

    // The wall clock and the logind lock of the server's desktop session.
    ConnectionAutoLockService();
    ConnectionAutoLockService(Clock clock, Locker locker);

    void onDisplayOpened(bool remoteAssistance) override;
    void onDisplayClosed(bool guiConnected) override;

private:
    bool eligibleForLock();

    Clock clock_;
    Locker locker_;
    int64_t opened_at_ms_ = 0;
    bool remote_assistance_ = false;
};

}  // namespace host::business::session_auth
