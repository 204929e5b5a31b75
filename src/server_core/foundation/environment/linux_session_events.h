#pragma once

// Logind events of the server's seat (XDG_SEAT), watched on the worker
// thread "Session.Events" over a private system-bus connection and
// delivered on the main loop: sessionStarted when a local graphical user
// session comes up or is replaced, sessionLocked / sessionUnlocked for lock
// hints of active sessions, sessionsReady when the set of sessions is known
// (again). Each signal carries the session's audit id (all ones when none).
//
// Threading: start and stop on the main loop; the worker owns its GLib
// context, connection and snapshot; signals are raised on the main loop.

#include <memory>

#include "server_core/foundation/i_session_events_provider.h"
#include "utils/thread_runtime/task_runner.h"

namespace foundation {

class LinuxSessionEvents : public ISessionEventsProvider {
public:
    explicit LinuxSessionEvents(utils::thread_runtime::ILoopRunner& mainLoop);
    ~LinuxSessionEvents() override;

    void start() override;
    void stop() override;
    utils::Signal<unsigned int>& sessionStarted() override { return sessionStarted_; }
    utils::Signal<unsigned int>& sessionLocked() override { return sessionLocked_; }
    utils::Signal<unsigned int>& sessionUnlocked() override { return sessionUnlocked_; }
    utils::Signal<unsigned int>& sessionReserved1() override { return sessionReserved1_; }
    utils::Signal<unsigned int>& sessionReserved2() override { return sessionReserved2_; }
    utils::Signal<>& sessionsReady() { return sessionsReady_; }

    class Impl;

private:
    utils::Signal<unsigned int> sessionStarted_;
    utils::Signal<unsigned int> sessionLocked_;
    utils::Signal<unsigned int> sessionUnlocked_;
    utils::Signal<unsigned int> sessionReserved1_;
    utils::Signal<unsigned int> sessionReserved2_;
    utils::Signal<> sessionsReady_;
    std::unique_ptr<Impl> impl_;
};

// The provider the server core holds: forwards to LinuxSessionEvents.
class SessionEventsProvider : public ISessionEventsProvider {
public:
    explicit SessionEventsProvider(utils::thread_runtime::ILoopRunner& mainLoop) : events_(mainLoop) {}

    void start() override { events_.start(); }
    void stop() override { events_.stop(); }
    utils::Signal<unsigned int>& sessionStarted() override { return events_.sessionStarted(); }
    utils::Signal<unsigned int>& sessionLocked() override { return events_.sessionLocked(); }
    utils::Signal<unsigned int>& sessionUnlocked() override { return events_.sessionUnlocked(); }
    utils::Signal<unsigned int>& sessionReserved1() override { return events_.sessionReserved1(); }
    utils::Signal<unsigned int>& sessionReserved2() override { return events_.sessionReserved2(); }
    utils::Signal<>& sessionsReady() { return events_.sessionsReady(); }

private:
    LinuxSessionEvents events_;
};

}  // namespace foundation
