// The session's features beyond the screen: the clipboard, port mapping and
// a file upload that is interrupted and resumed.

#include <filesystem>
#include <map>
#include <mutex>

#include "client_core/file_transfer/model/client_task_base.h"
#include "client_core/file_transfer/presenter/file_transfer_presenter.h"
#include "client_core/main/client_core.h"
#include "client_core/port_mapping/model/port_mapping_model.h"
#include "client_core/session_demo/demo_steps.h"
#include "client_core/session_demo/session_demo.h"

namespace session_demo {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The bytes a partial file holds; 0 while there is none.
std::uintmax_t partialSize(const fs::path& partial) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(partial, error);
    return error ? 0 : size;
}

// The transfer window's stand-in: keeps each task's last state.
class TransferView : public file_transfer::IFileTransferView {
public:
    void onReportErrorInfo(const ReportErrorInfo&) override {}
    void onPbConnected() override {}
    void onNotifyConnectedError(const NotifyConnectedError&) override {}
    void onConnectErrorMessage(const ConnectErrorMessage&) override {}
    void onDeviceDisconnected() override {}
    void onControlledUpgradeStarted() override {}
    void onControlledUpgradeDownloaded() override {}
    void onSystemMetrics(const SystemMetricsData&) override {}
    void onControlledUpgradeResult(std::int32_t) override {}
    void onTaskStateChanged(const file_transfer::TaskStateChange& event) override {
        std::lock_guard lock(mutex_);
        last_[event.key] = event;
    }
    void onTaskProgressChanged(const file_transfer::TaskProgressChange&) override {}
    void showFileAccessNotice(bool) override {}
    void onSpeedStateChanged(std::uint32_t) override {}

    std::optional<file_transfer::TaskStateChange> last(std::uint64_t key) {
        std::lock_guard lock(mutex_);
        const auto found = last_.find(key);
        return found == last_.end() ? std::nullopt : std::optional(found->second);
    }
    void forget(std::uint64_t key) {
        std::lock_guard lock(mutex_);
        last_.erase(key);
    }
    // The task's final state, or nothing when none came in time.
    std::optional<file_transfer::TaskStateChange> waitFinal(std::uint64_t key, std::chrono::milliseconds limit) {
        std::optional<file_transfer::TaskStateChange> found;
        pollFor(
            [&] {
                found = last(key);
                return found && file_transfer::isFinalState(found->newState);
            },
            limit);
        return found && file_transfer::isFinalState(found->newState) ? found : std::nullopt;
    }

private:
    std::mutex mutex_;
    std::map<std::uint64_t, file_transfer::TaskStateChange> last_;
};

bool SessionDemo::shareClipboard() {
    // The connection's clipboard helper started with the connection; the
    // caller's check copies on each display and pastes on the other.
    const bool ok = runCheck("clipboard");
    report("clipboard", ok, checkField("clipboard", ok));
    return ok;
}

bool SessionDemo::mapPort() {
    if (!options_.mappedPort) return true;
    const MappedPort& wanted = *options_.mappedPort;
    const fs::path rules = fs::path(options_.dataDirectory) / "port-mapping";
    auto model = gui_.run([&] {
        auto created = std::make_unique<port_mapping::PortMappingModel>(deviceId_, rules);
        port_mapping::PortMappingConnectRequest request;
        request.source = "session-demo";
        created->connect(request);
        return created;
    });
    bool ok = pollFor([&] { return gui_.run([&] { return model->isConnected(); }); }, options_.stepTimeout);
    std::uint64_t rule = 0;
    if (ok) {
        rule = gui_.run([&] { return model->createRule("demo", wanted.localPort, wanted.host, wanted.port); });
        ok = rule != 0 && pollFor(
                              [&] {
                                  return gui_.run([&] {
                                      const auto info = model->findRule(rule);
                                      return info && info->active && info->statusKnown && info->status == 0;
                                  });
                              },
                              options_.stepTimeout);
    }
    const bool fetched = ok && runCheck("port_mapping");
    gui_.run([&] {
        model->shutdown();
        model.reset();
        return 0;
    });
    report("port_mapping", fetched,
           "local_port=" + std::to_string(wanted.localPort) + " target=" + wanted.host + ":" +
               std::to_string(wanted.port) +
               (ok ? " listening=yes " + checkField("port_mapping", fetched) : std::string(" listening=no")));
    return fetched;
}

bool SessionDemo::uploadFile() {
    if (options_.uploadFile.empty()) return true;
    const fs::path source(options_.uploadFile);
    const fs::path target(options_.uploadTo);
    const fs::path partial = target / (source.filename().string() + ".downloading");
    TransferView view;
    auto presenter = gui_.run([&] {
        auto created = std::make_unique<file_transfer::FileTransferPresenter>(deviceId_);
        created->setView(&view);
        created->startSession(false, 60, "session-demo");
        return created;
    });
    const auto send = [&](std::uint64_t resumeKey) {
        return gui_.run([&] {
            std::uint64_t key = 0;
            presenter->createSendTask(
                key, source.parent_path().wstring(), target.wstring(), source.filename().wstring(),
                static_cast<int>(file_transfer::FileTransferOverwriteAction::KeepBoth), resumeKey);
            return key;
        });
    };
    std::string failure;
    std::optional<file_transfer::TaskStateChange> done;
    const bool connected = pollFor(
        [&] { return gui_.run([&] { return presenter->isPbConnected() && presenter->supportResumableTransfer(); }); },
        options_.stepTimeout);
    if (!connected) {
        failure = "reason=not_connected";
    } else if (const std::uint64_t key = send(0); key == 0) {
        failure = "reason=task_refused";
    } else if (!pollFor([&] { return partialSize(partial) > 0; }, options_.stepTimeout, 1ms)) {
        failure = "reason=no_partial_file";
    } else {
        // The interruption, as soon as the first bytes landed: the task
        // stops with a partial file on the controlled side, then resumes
        // from its offset. The blocks already handed on still land after
        // the pause, so the file must be several sending windows long for
        // the pause to come before its end.
        gui_.run([&] { return presenter->onPauseTask(key); });
        const auto paused = view.waitFinal(key, options_.stepTimeout);
        view.forget(key);
        if (!paused || paused->newState != file_transfer::Paused) {
            failure = "reason=not_paused state=" + std::to_string(paused ? paused->newState : -1);
        } else if (send(key) != key) {
            failure = "reason=not_resumed";
        } else {
            done = view.waitFinal(key, 120s);
            if (!done || done->newState != file_transfer::Succeeded) failure = "reason=not_finished";
        }
    }
    gui_.run([&] {
        presenter->setView(nullptr);
        presenter->closeSession();
        presenter.reset();
        return 0;
    });
    // What the resumed run moved starts at the controlled side's partial
    // file: nothing moved means the pause came after the last byte.
    const std::int64_t kept = done ? done->totalSize - done->transferred : 0;
    if (failure.empty() && !done->resume) failure = "reason=not_resumed_from_offset";
    if (failure.empty() && done->transferred <= 0) failure = "reason=paused_at_end paused_at=" + std::to_string(kept);
    const bool ok = failure.empty();
    report("file_upload", ok,
           ok ? "bytes=" + std::to_string(done->totalSize) + " paused_at=" + std::to_string(kept) + " resumed_bytes=" +
                    std::to_string(done->transferred) + " to=" + (target / source.filename()).string()
              : failure);
    return ok;
}

}  // namespace session_demo
