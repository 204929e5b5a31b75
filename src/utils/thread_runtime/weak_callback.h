#pragma once

// Work posted on behalf of an object must not run after the object is gone.
//
// WeakCallbackOwner: base class owning a lifetime token. A callable wrapped
// with weakCallback() runs only while the token lives, so destroying the
// owner drops every callback still queued for it. A call holds the token for
// its whole duration, and the owner's destruction waits for calls in
// progress on other threads, so a callback never runs against an owner that
// another thread is tearing down. Because the base destructor runs after the
// derived class's members are gone, a derived class whose callbacks touch
// its members calls invalidateWeakCallbacks() first thing in its destructor.
// A callback may destroy its own owner (no wait happens on that thread).
//
// WeakCallbackSource: an explicit source of guards that can be cut off
// (invalidate) or renewed without destroying anything; makeGuardedTask()
// runs a task only while its guard is alive. Guards do not wait for tasks
// already running.
//
// Threading: everything here may be used from any thread.

#include <memory>
#include <mutex>
#include <utility>

#include "utils/thread_runtime/task_runner.h"

namespace utils::thread_runtime {

struct WeakCallbackGate;

namespace detail {

// Marks, per thread, the owners whose callbacks are running on it.
class WeakCallbackCallScope {
public:
    explicit WeakCallbackCallScope(const void* lifetime);
    ~WeakCallbackCallScope();
    WeakCallbackCallScope(const WeakCallbackCallScope&) = delete;
    WeakCallbackCallScope& operator=(const WeakCallbackCallScope&) = delete;

    static bool isInCallOf(const void* lifetime);

private:
    const void* lifetime_;
    const WeakCallbackCallScope* previous_;
};

template <typename F>
class WeakCallback;

}  // namespace detail

class WeakCallbackOwner {
public:
    struct Lifetime;

    WeakCallbackOwner();
    // A copy is a new owner with a token of its own.
    WeakCallbackOwner(const WeakCallbackOwner&);
    WeakCallbackOwner& operator=(const WeakCallbackOwner&) { return *this; }
    ~WeakCallbackOwner();

    // Binds `f` to this owner's lifetime.
    template <typename F>
    detail::WeakCallback<std::decay_t<F>> weakCallback(F&& f) const {
        return detail::WeakCallback<std::decay_t<F>>(lifetime_, std::forward<F>(f));
    }

protected:
    // Drops the token and waits until no callback of this owner is running
    // on another thread. Later calls do nothing; idempotent.
    void invalidateWeakCallbacks();

private:
    std::shared_ptr<Lifetime> lifetime_;
    std::shared_ptr<WeakCallbackGate> gate_;
};

namespace detail {

template <typename F>
class WeakCallback {
public:
    WeakCallback(const std::shared_ptr<WeakCallbackOwner::Lifetime>& lifetime, F f)
        : lifetime_(lifetime), f_(std::move(f)) {}

    template <typename... Args>
    void operator()(Args&&... args) const {
        // The strong reference keeps the owner's destructor waiting until
        // this call has returned.
        const std::shared_ptr<WeakCallbackOwner::Lifetime> alive = lifetime_.lock();
        if (!alive) return;
        WeakCallbackCallScope scope(alive.get());
        f_(std::forward<Args>(args)...);
    }

private:
    std::weak_ptr<WeakCallbackOwner::Lifetime> lifetime_;
    F f_;
};

}  // namespace detail

class ICallbackGuard {
public:
    virtual ~ICallbackGuard() = default;
    virtual bool isAlive() const = 0;
};

using CallbackGuardPtr = std::shared_ptr<const ICallbackGuard>;

class WeakCallbackSource {
public:
    virtual ~WeakCallbackSource() = default;
    // A guard tied to the current ticket (born dead after invalidate).
    virtual CallbackGuardPtr makeGuard() = 0;
    // Every guard made so far dies; guards made before the next renew are born dead.
    virtual void invalidate() = 0;
    // Guards made so far die; guards made afterwards live.
    virtual void renew() = 0;
};

std::unique_ptr<WeakCallbackSource> makeWeakCallbackSource();

// False for an empty pointer, else the guard's isAlive().
bool isGuardAlive(const CallbackGuardPtr& guard);

// A task that runs `task` only if the guard is alive when it runs.
Task makeGuardedTask(CallbackGuardPtr guard, Task task);

}  // namespace utils::thread_runtime
