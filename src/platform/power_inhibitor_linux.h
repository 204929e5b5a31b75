#pragma once

// Keeps the machine awake while the program needs it: a GNOME Session
// Manager inhibition against automatic suspend, a logind "idle" inhibitor
// lock and, when wanted, a GNOME inhibition against the session going idle
// (which would blank or lock the screen). Each inhibition is held until
// released or until its bus connection closes; update() only asks again for
// what is not held.
//
// Not thread-safe: one owner calls it from one thread. D-Bus calls block
// that thread for up to 3000 ms each. Logs under "Platform.Power".

#include <memory>

namespace platform {

class PowerInhibitor {
public:
    PowerInhibitor();
    ~PowerInhibitor();  // releases everything held
    PowerInhibitor(const PowerInhibitor&) = delete;
    PowerInhibitor& operator=(const PowerInhibitor&) = delete;

    // inhibit: take the suspend inhibition and the logind idle lock, and the
    // idle inhibition when keepDisplayAwake (released otherwise); !inhibit:
    // release all. True when every step of this update succeeded.
    bool update(bool inhibit, bool keepDisplayAwake);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
