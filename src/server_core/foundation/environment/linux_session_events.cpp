#include "server_core/foundation/environment/linux_session_events.h"

#include <poll.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "server_core/foundation/environment/logind_dbus_linux.h"
#include "utils/log/log_line.h"
#include "utils/thread_runtime/thread_runner.h"
#include "utils/thread_runtime/weak_callback.h"

namespace foundation {

namespace {

constexpr const char* kTag = "Server.System";
constexpr int kMaxDispatch = 16;
constexpr int kPassMs = 50;

struct Session {
    std::string path;
    uint64_t timestampMonotonic = 0;
    int32_t audit = -1;
    bool lockedHint = false;
    bool active = false;
};
using Snapshot = std::map<std::string, Session>;

enum class EventKind { Started, Locked, Unlocked };
struct PendingEvent {
    EventKind kind;
    unsigned int audit;
};

}  // namespace

class LinuxSessionEvents::Impl {
public:
    Impl(LinuxSessionEvents& owner, utils::thread_runtime::ILoopRunner& mainLoop)
        : owner_(owner), mainLoop_(mainLoop), lifetime_(utils::thread_runtime::makeWeakCallbackSource()) {}
    ~Impl() { stop(); }

    void start();
    void stop();

private:
    void run();
    void loop();
    bool connectBus();
    void dropConnection();
    // Empty when incomplete.
    std::optional<Snapshot> takeSnapshot();
    void publish(Snapshot snapshot);
    void deliver(const std::vector<PendingEvent>& events, bool ready);
    static void onRefresh(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                          gpointer self);
    static void onOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                               gpointer self);

    LinuxSessionEvents& owner_;
    utils::thread_runtime::ILoopRunner& mainLoop_;
    std::unique_ptr<utils::thread_runtime::WeakCallbackSource> lifetime_;
    std::unique_ptr<utils::thread_runtime::IThreadRunner> worker_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> running_{true};
    support::system::BusHandle connection_;
    std::vector<unsigned> subscriptions_;
    Snapshot snapshot_;
    bool publishedOnce_ = false;
    bool resetPending_ = false;
    bool previousNonEmpty_ = false;
    bool refreshNeeded_ = true;
    std::string seat_;
};

void LinuxSessionEvents::Impl::start() {
    if (worker_) return;
    const char* seat = std::getenv("XDG_SEAT");
    if (seat == nullptr || *seat == '\0') {
        ORVO_LOG_WARN(kTag) << "session_events result=degraded reason=seat_unavailable";
        return;
    }
    seat_ = seat;
    lifetime_->renew();
    running_ = true;
    stopRequested_ = false;
    worker_ = utils::thread_runtime::createThreadRunner("Session.Events");
    if (!worker_->start() || !worker_->postTask([this] { run(); })) {
        ORVO_LOG_ERROR(kTag) << "session_events result=failed stage=start_worker";
        stop();
    }
}

void LinuxSessionEvents::Impl::stop() {
    stopRequested_ = true;
    if (worker_) {
        worker_->requestStop();
        worker_->join();
        worker_.reset();
    }
    running_ = false;
    lifetime_->invalidate();
}

void LinuxSessionEvents::Impl::onRefresh(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                         GVariant*, gpointer self) {
    static_cast<Impl*>(self)->refreshNeeded_ = true;
}

void LinuxSessionEvents::Impl::onOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                              const gchar*, GVariant*, gpointer self) {
    Impl* impl = static_cast<Impl*>(self);
    impl->resetPending_ = impl->publishedOnce_;
    impl->refreshNeeded_ = true;
}

bool LinuxSessionEvents::Impl::connectBus() {
    dropConnection();
    connection_ = support::system::openSystemBus();
    if (connection_) {
        GDBusConnection* bus = connection_.get();
        subscriptions_.push_back(g_dbus_connection_signal_subscribe(
            bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", nullptr, "/org/freedesktop/login1",
            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onRefresh, this, nullptr));
        subscriptions_.push_back(g_dbus_connection_signal_subscribe(
            bus, "org.freedesktop.login1", "org.freedesktop.DBus.Properties", "PropertiesChanged", nullptr,
            "org.freedesktop.login1.Session", G_DBUS_SIGNAL_FLAGS_NONE, onRefresh, this, nullptr));
        subscriptions_.push_back(g_dbus_connection_signal_subscribe(
            bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
            "org.freedesktop.login1", G_DBUS_SIGNAL_FLAGS_NONE, onOwnerChanged, this, nullptr));
    }
    refreshNeeded_ = true;
    return connection_ != nullptr;
}

void LinuxSessionEvents::Impl::dropConnection() {
    if (connection_) {
        for (unsigned id : subscriptions_) g_dbus_connection_signal_unsubscribe(connection_.get(), id);
    }
    subscriptions_.clear();
    connection_.reset();
}

std::optional<Snapshot> LinuxSessionEvents::Impl::takeSnapshot() {
    std::error_code error;
    const auto listed = support::system::listLogindSessions(connection_.get(), error);
    if (!listed) return std::nullopt;
    Snapshot snapshot;
    for (const auto& listing : *listed) {
        if (stopRequested_) return std::nullopt;
        if (listing.seat != seat_) continue;
        const auto session = support::system::readLogindSession(connection_.get(), listing.path, error);
        if (!session) return std::nullopt;
        if (!support::system::isLocalGraphicalSession(*session) || session->sessionClass != "user") continue;
        if (session->id != listing.id || !session->timestampMonotonic || !session->lockedHint || !session->active) {
            return std::nullopt;
        }
        const int32_t audit = session->audit ? static_cast<int32_t>(*session->audit) : -1;
        snapshot.emplace(listing.id,
                         Session{listing.path, *session->timestampMonotonic, audit, *session->lockedHint, *session->active});
    }
    return snapshot;
}

void LinuxSessionEvents::Impl::publish(Snapshot snapshot) {
    if (resetPending_ && snapshot.empty()) return;
    const bool ready = resetPending_ || (!snapshot.empty() && !previousNonEmpty_);
    std::vector<PendingEvent> events;
    for (const auto& [id, session] : snapshot) {
        const auto old = snapshot_.find(id);
        const bool changed = old == snapshot_.end() || old->second.path != session.path ||
                             old->second.timestampMonotonic != session.timestampMonotonic;
        const unsigned int audit = static_cast<unsigned int>(session.audit);
        if (publishedOnce_ && changed) events.push_back({EventKind::Started, audit});
        const bool lockDue = changed ? session.active
                                     : (session.lockedHint != old->second.lockedHint ||
                                        (session.active && !old->second.active));
        if (lockDue) events.push_back({session.lockedHint ? EventKind::Locked : EventKind::Unlocked, audit});
    }
    if (ready || !events.empty()) {
        const bool posted = mainLoop_.postTask(utils::thread_runtime::makeGuardedTask(
            lifetime_->makeGuard(), [this, events, ready] { deliver(events, ready); }));
        if (!posted) {
            ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 5)
                << "session_events result=degraded stage=post_notification action=retry";
            refreshNeeded_ = true;
            return;
        }
    }
    previousNonEmpty_ = !snapshot.empty();
    snapshot_ = std::move(snapshot);
    publishedOnce_ = true;
    resetPending_ = false;
}

void LinuxSessionEvents::Impl::deliver(const std::vector<PendingEvent>& events, bool ready) {
    for (const PendingEvent& event : events) {
        if (!running_) return;
        unsigned int audit = event.audit;
        utils::Signal<unsigned int>& signal = event.kind == EventKind::Started  ? owner_.sessionStarted_
                                              : event.kind == EventKind::Locked ? owner_.sessionLocked_
                                                                                : owner_.sessionUnlocked_;
        signal.emit(&owner_, audit);
    }
    if (ready && running_) owner_.sessionsReady_.emit(&owner_);
}

void LinuxSessionEvents::Impl::run() {
    try {
        loop();
    } catch (const std::exception&) {
        ORVO_LOG_ERROR(kTag) << "session_events result=failed reason=native_observation";
    }
}

void LinuxSessionEvents::Impl::loop() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    snapshot_.clear();
    publishedOnce_ = resetPending_ = previousNonEmpty_ = false;
    while (!stopRequested_) {
        bool waitAfterPass = true;
        if (!connection_ && !connectBus()) {
            ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 5) << "session_events result=degraded stage=connect";
        } else {
            for (int i = 0; i < kMaxDispatch && g_main_context_pending(context); ++i) {
                g_main_context_iteration(context, FALSE);
            }
            if (g_dbus_connection_is_closed(connection_.get())) {
                resetPending_ = publishedOnce_;
                dropConnection();
                waitAfterPass = false;
            } else if (refreshNeeded_) {
                refreshNeeded_ = false;
                auto snapshot = takeSnapshot();
                if (!snapshot || stopRequested_) {
                    refreshNeeded_ = true;
                } else {
                    publish(std::move(*snapshot));
                }
            }
        }
        if (waitAfterPass) ::poll(nullptr, 0, kPassMs);
    }
    dropConnection();
    while (g_main_context_pending(context)) g_main_context_iteration(context, FALSE);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

LinuxSessionEvents::LinuxSessionEvents(utils::thread_runtime::ILoopRunner& mainLoop)
    : impl_(std::make_unique<Impl>(*this, mainLoop)) {}

LinuxSessionEvents::~LinuxSessionEvents() { impl_.reset(); }

void LinuxSessionEvents::start() { impl_->start(); }

void LinuxSessionEvents::stop() { impl_->stop(); }

}  // namespace foundation
