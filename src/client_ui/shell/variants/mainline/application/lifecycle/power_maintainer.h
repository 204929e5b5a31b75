#pragma once

// Keeps the machine from suspending while the client runs and the display
// awake while a remote session of this machine is connected, as the user's
// prevent-sleep setting asks. Re-applies every 45 s, so an inhibition the
// login manager lost comes back.
//
// Threading: GUI thread only.

#include <QMetaObject>
#include <QTimer>
#include <memory>

namespace platform {
class PowerInhibitor;
}
namespace client_ui::home {
class HomePageContent;
}

namespace client_ui::mainline {

class PowerMaintainer {
public:
    PowerMaintainer();
    ~PowerMaintainer();

    void start();
    void onConnectionChanged(bool connected);
    void onPreventSleepChanged(bool enabled);
    // Follows the home content's keep-awake switch and its controlled
    // connection state from now on, until the maintainer goes.
    void follow(home::HomePageContent* content);

private:
    void readSetting();
    void apply(const char* trigger, bool logSuccess);

    std::unique_ptr<platform::PowerInhibitor> inhibitor_;
    bool enabled_ = false;
    bool connected_ = false;
    QTimer refreshTimer_;
    QMetaObject::Connection preventSleepConnection_;
    QMetaObject::Connection connectStateConnection_;
};

}  // namespace client_ui::mainline
