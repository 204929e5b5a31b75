#pragma once

// Locks the desktop session when a controller's display capture closes.
//
// Threading: main loop.

namespace host::business::session_auth {

class IConnectionAutoLockService {
public:
    virtual ~IConnectionAutoLockService() = default;
    virtual void onDisplayOpened(bool remoteAssistance) = 0;
    virtual void onDisplayClosed(bool guiConnected) = 0;
};

class ConnectionAutoLockService final : public IConnectionAutoLockService {
public:
    void onDisplayOpened(bool) override {}
    void onDisplayClosed(bool) override {}
};

}  // namespace host::business::session_auth
