/*
 * Gives two separate signs of life: a repeating main-loop task stamps the heartbeat, and an async
 * thread times engine probes, so a stuck probe does not hold up the heartbeat until stop() waits
 * for it. After stop(), start() can run both again. The room heartbeat is an independent usage
 * event.
 */
#include "server_core/foundation/healthd/server_healthd.h"

#include <stdexcept>
#include <thread>

#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log.h"

namespace foundation {
namespace {

constexpr char kTag[] = "Server.Healthd";
constexpr std::chrono::milliseconds kHeartbeatInterval{1000};
constexpr std::chrono::milliseconds kRoomHeartbeatInterval{1800000};

}  // namespace

ServerHealthd::ServerHealthd(IRuntimeContext* runtime, IEngineHealthProbe* engine, int probeSteps,
                             const char* recordName)
    : runtime_(runtime),
      engine_(engine),
      probeSteps_(probeSteps),
      mainLoopReporter_(std::make_unique<MainLoopHealthReporter>(recordName)),
      streamerReporter_(std::make_unique<StreamerHealthReporter>(recordName)),
      alive_(std::make_shared<std::atomic<bool>>(true)) {}

ServerHealthd::~ServerHealthd() {
    stop();
    invalidateWeakCallbacks();
}

void ServerHealthd::start() {
    if (started_) return;
    started_ = true;
    // The main loop comes first: if scheduling the heartbeat throws, no reporting thread exists
    // yet and stop() finds no valid future to wait for.
    startMainLoopReporting();
    startStreamerReporting();
}

void ServerHealthd::startMainLoopReporting() {
    ORVO_LOG_INFO(kTag) << "[healthd] startup report";
    mainLoopReporter_->reportHeartbeat();
    mainLoopReporter_->reportStartup();
    *alive_ = true;
    // The task holds its own share of the flag, so it can still read it once this object is gone
    // and then leaves the raw reporter pointer alone.
    std::shared_ptr<std::atomic<bool>> alive = alive_;
    MainLoopHealthReporter* reporter = mainLoopReporter_.get();
    heartbeatTask_ = runtime_->mainLoop()->postRepeatingTask(weakCallback([alive, reporter] {
                                                                 if (*alive) reporter->reportHeartbeat();
                                                             }),
                                                             kHeartbeatInterval, -1);
    if (!heartbeatTask_.isPending()) throw std::runtime_error("Could not schedule Service health reporting");
}

void ServerHealthd::startStreamerReporting() {
    stopRequested_ = false;
    streamerThread_ = std::async(std::launch::async, [this] { runStreamerReporting(); });
}

void ServerHealthd::runStreamerReporting() {
    while (!stopRequested_) {
        // One-second steps let stop() cut the wait short: with 10 steps, a sleeping thread notices
        // the flag after about one second instead of ten.
        for (int step = 0; step < probeSteps_ && !stopRequested_; ++step) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        if (stopRequested_) break;
        if (!engine_ || !engine_->isEngineActive()) continue;
        streamerReporter_->reportOperation([this] { engine_->probeEngineHealth(); });
    }
}

void ServerHealthd::stop() {
    if (!started_) return;
    started_ = false;
    *alive_ = false;
    heartbeatTask_.cancel();
    // This must precede get(), which blocks until the loop has seen the flag. get() also rethrows
    // an exception that left a probe and ended the thread.
    stopRequested_.exchange(true);
    if (streamerThread_.valid()) {
        try {
            streamerThread_.get();
        } catch (const std::exception&) {
            ORVO_LOG_ERROR(kTag) << "health_reporter_stop result=failed reason=exception";
        }
    }
}

void RoomHeartbeatReporter::start() {
    // While the task is pending, another start() reports nothing; after stop(), the next start()
    // sends the event at once again.
    if (reportTask_.isPending()) return;
    shared::reporting::reportFields("server_heart_beat", true);
    reportTask_ = runtime_->mainLoop()->postRepeatingTask(
        [] { shared::reporting::reportFields("server_heart_beat", true); }, kRoomHeartbeatInterval, -1);
}

}  // namespace foundation
