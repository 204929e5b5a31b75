#include "utils/thread_runtime/weak_callback.h"

#include <condition_variable>

namespace utils::thread_runtime {

struct WeakCallbackOwner::Lifetime {};

// Signalled when the last reference to an owner's token is gone.
struct WeakCallbackGate {
    std::mutex mutex;
    std::condition_variable released;
    bool gone = false;
};

namespace detail {
namespace {
thread_local const WeakCallbackCallScope* currentScope = nullptr;
}  // namespace

WeakCallbackCallScope::WeakCallbackCallScope(const void* lifetime) : lifetime_(lifetime), previous_(currentScope) {
    currentScope = this;
}

WeakCallbackCallScope::~WeakCallbackCallScope() { currentScope = previous_; }

bool WeakCallbackCallScope::isInCallOf(const void* lifetime) {
    for (const WeakCallbackCallScope* scope = currentScope; scope != nullptr; scope = scope->previous_) {
        if (scope->lifetime_ == lifetime) return true;
    }
    return false;
}

}  // namespace detail

namespace {

std::shared_ptr<WeakCallbackOwner::Lifetime> makeLifetime(const std::shared_ptr<WeakCallbackGate>& gate) {
    return std::shared_ptr<WeakCallbackOwner::Lifetime>(new WeakCallbackOwner::Lifetime(),
                                                        [gate](WeakCallbackOwner::Lifetime* lifetime) {
                                                            delete lifetime;
                                                            {
                                                                std::lock_guard<std::mutex> lock(gate->mutex);
                                                                gate->gone = true;
                                                            }
                                                            gate->released.notify_all();
                                                        });
}

}  // namespace

WeakCallbackOwner::WeakCallbackOwner() : gate_(std::make_shared<WeakCallbackGate>()) { lifetime_ = makeLifetime(gate_); }

WeakCallbackOwner::WeakCallbackOwner(const WeakCallbackOwner&) : WeakCallbackOwner() {}

WeakCallbackOwner::~WeakCallbackOwner() { invalidateWeakCallbacks(); }

void WeakCallbackOwner::invalidateWeakCallbacks() {
    if (!lifetime_) return;
    const bool calledFromOwnCallback = detail::WeakCallbackCallScope::isInCallOf(lifetime_.get());
    lifetime_.reset();
    if (calledFromOwnCallback) return;  // that call holds the token; waiting would wait for ourselves
    std::unique_lock<std::mutex> lock(gate_->mutex);
    gate_->released.wait(lock, [this] { return gate_->gone; });
}

namespace detail {
namespace {

class CallbackGuardImpl final : public ICallbackGuard {
public:
    struct Ticket {};
    explicit CallbackGuardImpl(std::weak_ptr<Ticket> ticket) : ticket_(std::move(ticket)) {}
    bool isAlive() const override { return ticket_.use_count() != 0; }

private:
    std::weak_ptr<Ticket> ticket_;
};

class WeakCallbackSourceImpl final : public WeakCallbackSource {
public:
    WeakCallbackSourceImpl() : ticket_(std::make_shared<CallbackGuardImpl::Ticket>()) {}

    CallbackGuardPtr makeGuard() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::make_shared<CallbackGuardImpl>(ticket_);
    }
    void invalidate() override {
        std::lock_guard<std::mutex> lock(mutex_);
        ticket_.reset();
    }
    void renew() override {
        auto fresh = std::make_shared<CallbackGuardImpl::Ticket>();
        std::lock_guard<std::mutex> lock(mutex_);
        ticket_.swap(fresh);
    }

private:
    std::mutex mutex_;
    std::shared_ptr<CallbackGuardImpl::Ticket> ticket_;
};

}  // namespace
}  // namespace detail

std::unique_ptr<WeakCallbackSource> makeWeakCallbackSource() {
    return std::make_unique<detail::WeakCallbackSourceImpl>();
}

bool isGuardAlive(const CallbackGuardPtr& guard) { return guard && guard->isAlive(); }

Task makeGuardedTask(CallbackGuardPtr guard, Task task) {
    return [guard = std::move(guard), task = std::move(task)] {
        if (isGuardAlive(guard)) task();
    };
}

}  // namespace utils::thread_runtime
