#pragma once

// server::ServiceStopEvent: the eventfd by which orvo_service asks a child
// (orvo_server, orvo_healthd) to leave its main loop. The service creates one
// per launch and hands it over as descriptor 3, named by
// "ORVO_SERVICE_STOP_FD=3"; the child opens the inherited one at start-up and
// watches it with a listener thread or polls it itself. Firing adds 1 to the
// counter; a non-zero count, or an error or hang-up on the descriptor, asks
// the child to stop.
//
// Threading: signal and tryConsume are plain system calls, callable from any
// thread. startStopListener, stopListener and the destructor belong to the
// owning thread and must not be called from inside the stop callback, which
// runs on the listener thread at most once per listener.

#include <functional>
#include <memory>
#include <system_error>
#include <thread>

namespace server {

class ServiceStopEvent {
public:
    // Takes ownership of `descriptor` and checks that it is an eventfd, then
    // makes it close-on-exec and non-blocking. Closes it and throws
    // std::system_error (generic category) on any failure.
    explicit ServiceStopEvent(int descriptor);
    ~ServiceStopEvent();
    ServiceStopEvent(const ServiceStopEvent&) = delete;
    ServiceStopEvent& operator=(const ServiceStopEvent&) = delete;

    // The child's side: the event named by ORVO_SERVICE_STOP_FD, which is
    // removed from the environment first. Empty when the variable is unset;
    // std::runtime_error "Invalid inherited Service stop descriptor" for a
    // value that is not a whole decimal int above 2.
    static std::unique_ptr<ServiceStopEvent> openInherited();
    // The service's side: a fresh eventfd; empty with the error on failure.
    static std::unique_ptr<ServiceStopEvent> create(std::error_code& error);

    int descriptor() const { return eventFd_; }
    // Adds 1 to the counter.
    bool signal(std::error_code& error);
    // Reads the counter without blocking: true when it was non-zero. Nothing
    // pending is false with no error.
    bool tryConsume(std::error_code& error);

    // Runs `onStop` once, on a listener thread, when a stop is requested.
    // True when the listener runs (also when it already ran; the new
    // callback is then dropped); false when it cannot be started.
    bool startStopListener(std::function<void()> onStop);
    // Ends the listener without running the callback; keeps the event open.
    void stopListener();

private:
    void listen(std::function<void()> onStop);

    int eventFd_ = -1;
    int wakeFd_ = -1;
    std::thread listener_;
};

namespace detail {
// The accepted descriptor number of an ORVO_SERVICE_STOP_FD value, if any.
bool parseInheritedStopDescriptor(const char* value, int& descriptor);
}  // namespace detail

}  // namespace server
