#pragma once

// Keeps the machine from suspending while the client runs and the display
// awake while a remote session of this machine is connected, as the user's
// prevent-sleep setting asks. Re-applies every 45 s, so an inhibition the
// login manager lost comes back.
//
// Threading: GUI thread only.

#include <QTimer>
#include <memory>

namespace platform {
class PowerInhibitor;
}

namespace client_ui::mainline {

class PowerMaintainer {
public:
    PowerMaintainer();
    ~PowerMaintainer();

    void start();
    void onConnectionChanged(bool connected);
    void onPreventSleepChanged(bool enabled);

private:
    void readSetting();
    void apply(const char* trigger, bool logSuccess);

    std::unique_ptr<platform::PowerInhibitor> inhibitor_;
    bool enabled_ = false;
    bool connected_ = false;
    QTimer refreshTimer_;
};

}  // namespace client_ui::mainline
