#pragma once

// The waiting and waking of a loop runner (loop_runner.h). The pump keeps a
// small queue of work and quit messages; whenever there is work or a timer
// falls due it calls the delegate's runReadyTasks on the attached thread.
//
// Threading: scheduleWork, postQuit and detach may be called from any
// thread; run and the delegate's runReadyTasks run on the attached thread.

#include <chrono>
#include <memory>

namespace utils::thread_runtime {

class MessagePump {
public:
    class Delegate {
    public:
        virtual ~Delegate() = default;
        // Runs what is ready; returns when the next timer is due, or the
        // largest time point when none is queued.
        virtual std::chrono::steady_clock::time_point runReadyTasks() = 0;
    };

    virtual ~MessagePump() = default;
    // Attaches the calling thread and the delegate; clears the messages.
    virtual bool attach(Delegate* delegate) = 0;
    // Detaches; a running run() returns.
    virtual void detach() = 0;
    // On the attached thread: waits for work, timers and quit until a quit
    // message is taken or the pump is detached.
    virtual void run() = 0;
    virtual void scheduleWork() = 0;
    // Quits the loop of the thread `runId`; EINVAL for 0 or another thread,
    // ENXIO when nothing is attached.
    virtual bool postQuit(int runId, int& error) = 0;
};

std::unique_ptr<MessagePump> createMessagePump();

}  // namespace utils::thread_runtime
