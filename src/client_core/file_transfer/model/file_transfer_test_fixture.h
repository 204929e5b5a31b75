#pragma once

// For the engine's tests: a task manager whose senders write into a wire
// the test reads, a control runner of its own, a private machine data root
// with its "ftp_metadata" folder (root-owned 01777 as the storage runtime
// makes it) and a recorder of every event the manager publishes.

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/file_transfer/model/client_ft_task_manager.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/feature/feature_flag_helper.h"
#include "shared/business/file_transfer/ftp_helper.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "utils/thread_runtime/thread_runner.h"

namespace file_transfer::testing {

using namespace std::chrono_literals;

// One message the engine handed to the peer.
struct Sent {
    bool isRequest = false;
    bool customData = false;
    qz_pb::RpcRequest request;
    qz_pb::RpcResponse response;
    const qz_pb::FileTransferFtpRequest& ftpRequest() const { return request.file_transfer_ftp_request(); }
    const qz_pb::FileTransferFtpResponse& ftpResponse() const { return response.file_transfer_ftp_response(); }
};

class Wire {
public:
    RequestSender requestSender() {
        return [this](const qz_pb::RpcRequest& request, bool custom) {
            if (refuse_) return false;
            push({true, custom, request, {}});
            return true;
        };
    }
    ResponseSender responseSender() {
        return [this](const qz_pb::RpcResponse& response) {
            if (refuse_) return false;
            push({false, false, {}, response});
            return true;
        };
    }
    void refuse(bool value) { refuse_ = value; }

    // The next message, or nothing after `limit`.
    std::optional<Sent> next(std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, limit, [&] { return !queue_.empty(); })) return std::nullopt;
        Sent sent = std::move(queue_.front());
        queue_.pop_front();
        return sent;
    }
    // Drops messages until one of the request case arrives.
    std::optional<Sent> nextRequest(qz_pb::FileTransferFtpRequest::WhichCase which,
                                    std::chrono::milliseconds limit = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            auto sent = next(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
            if (sent && sent->isRequest && sent->ftpRequest().which_case() == which) return sent;
        }
        return std::nullopt;
    }
    std::optional<Sent> nextResponse(qz_pb::FileTransferFtpResponse::WhichCase which,
                                     std::chrono::milliseconds limit = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            auto sent = next(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
            if (sent && !sent->isRequest && sent->ftpResponse().which_case() == which) return sent;
        }
        return std::nullopt;
    }
    std::vector<Sent> drain() {
        std::lock_guard lock(mutex_);
        std::vector<Sent> all(queue_.begin(), queue_.end());
        queue_.clear();
        return all;
    }

private:
    void push(Sent sent) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(sent));
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Sent> queue_;
    std::atomic<bool> refuse_{false};
};

class Recorder {
public:
    void attach(FileTransferTaskManager& manager) {
        using utils::makeSignalSlot;
        manager.taskStateSignal.connect(makeSignalSlot<const TaskStateChange>(this, &Recorder::onState));
        manager.taskProgressSignal.connect(makeSignalSlot<const TaskProgressChange>(this, &Recorder::onProgress));
        manager.directorySignal.connect(makeSignalSlot<const DirInfo>(this, &Recorder::onDirectory));
        manager.removeFileSignal.connect(makeSignalSlot<const FileOperationResult>(this, &Recorder::onRemoveFile));
        manager.renameSignal.connect(makeSignalSlot<const FileOperationResult>(this, &Recorder::onRename));
        manager.createDirectorySignal.connect(makeSignalSlot<const FileOperationResult>(this, &Recorder::onCreate));
        manager.removeDirectorySignal.connect(makeSignalSlot<const FileOperationResult>(this, &Recorder::onRemoveDir));
    }

    std::vector<TaskStateChange> states(std::uint64_t key) const {
        std::lock_guard lock(mutex_);
        std::vector<TaskStateChange> found;
        for (const auto& event : states_) {
            if (event.key == key) found.push_back(event);
        }
        return found;
    }
    // The newest state the key's events reached, -1 before any.
    std::int32_t lastState(std::uint64_t key) const {
        const auto found = states(key);
        return found.empty() ? -1 : found.back().newState;
    }
    bool waitState(std::uint64_t key, std::int32_t state, std::chrono::milliseconds limit = 5s) const {
        return orvo_test::waitFor([&] { return lastState(key) == state; }, limit);
    }
    // The total of the key's newest progress report, 0 before any.
    std::int64_t lastTotal(std::uint64_t key) const {
        std::lock_guard lock(mutex_);
        const auto found = totals_.find(key);
        return found == totals_.end() ? 0 : found->second;
    }
    // The bytes done of the key's newest progress report, 0 before any.
    std::int64_t lastTransferred(std::uint64_t key) const {
        std::lock_guard lock(mutex_);
        const auto found = transferred_.find(key);
        return found == transferred_.end() ? 0 : found->second;
    }
    // The remaining seconds of the key's newest progress report, 0 before any.
    std::int32_t lastRemainingSeconds(std::uint64_t key) const {
        std::lock_guard lock(mutex_);
        const auto found = remaining_.find(key);
        return found == remaining_.end() ? 0 : found->second;
    }
    // Every speed the key's progress reports gave, oldest first.
    std::vector<double> speeds(std::uint64_t key) const {
        std::lock_guard lock(mutex_);
        const auto found = speeds_.find(key);
        return found == speeds_.end() ? std::vector<double>{} : found->second;
    }
    std::vector<DirInfo> directories() const {
        std::lock_guard lock(mutex_);
        return directories_;
    }
    std::vector<std::pair<std::string, FileOperationResult>> operations() const {
        std::lock_guard lock(mutex_);
        return operations_;
    }

private:
    void onState(const TaskStateChange& event) {
        std::lock_guard lock(mutex_);
        states_.push_back(event);
    }
    void onProgress(const TaskProgressChange& event) {
        std::lock_guard lock(mutex_);
        totals_[event.key] = event.totalSize;
        remaining_[event.key] = event.remainingSeconds;
        transferred_[event.key] = event.transferred;
        speeds_[event.key].push_back(event.speed);
    }
    void onDirectory(const DirInfo& info) {
        std::lock_guard lock(mutex_);
        directories_.push_back(info);
    }
    void record(const char* what, const FileOperationResult& result) {
        std::lock_guard lock(mutex_);
        operations_.emplace_back(what, result);
    }
    void onRemoveFile(const FileOperationResult& result) { record("remove_file", result); }
    void onRename(const FileOperationResult& result) { record("rename", result); }
    void onCreate(const FileOperationResult& result) { record("create_directory", result); }
    void onRemoveDir(const FileOperationResult& result) { record("remove_directory", result); }

    mutable std::mutex mutex_;
    std::vector<TaskStateChange> states_;
    std::map<std::uint64_t, std::int64_t> totals_;
    std::map<std::uint64_t, std::int32_t> remaining_;
    std::map<std::uint64_t, std::int64_t> transferred_;
    std::map<std::uint64_t, std::vector<double>> speeds_;
    std::vector<DirInfo> directories_;
    std::vector<std::pair<std::string, FileOperationResult>> operations_;
};

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        shared::business_state::setMachineDataDirectoryOverride(machine_.path());
        std::filesystem::create_directory(metadataDirectory());
        chmod(metadataDirectory().c_str(), 01777);
        control_->start();
        setPeerLevels(2, 1);
        manager_ = std::make_shared<FileTransferTaskManager>(features_, [this](std::function<void()> job,
                                                                              std::uint32_t delayMs) {
            if (delayMs == 0) {
                control_->postTask(std::move(job));
            } else {
                control_->postDelayedTask(std::move(job), std::chrono::milliseconds(delayMs));
            }
        });
        manager_->requestSender = wire_.requestSender();
        manager_->responseSender = wire_.responseSender();
        recorder_.attach(*manager_);
    }
    void TearDown() override {
        manager_.reset();
        control_->requestStopAfterDraining(5s);
        control_->join();
        shared::business_state::setMachineDataDirectoryOverride({});
    }

    void setPeerLevels(int ftp, int ftp2) {
        qz_pb::FeatureFlag flags;
        flags.set_ff_file_transfer_ftp(ftp);
        flags.set_ff_file_transfer_ftp2(ftp2);
        features_->updatePeerFeatureFlags(flags);
    }
    std::filesystem::path metadataDirectory() const { return machine_.path() / "ftp_metadata"; }
    std::filesystem::path recordPath(std::uint64_t key) const {
        return metadataDirectory() / ("task_" + std::to_string(key) + ".metadata");
    }
    // Runs a job on the control runner and waits for it, so posted work
    // before it has run.
    void flushControl() {
        std::promise<void> done;
        control_->postTask([&] { done.set_value(); });
        done.get_future().wait_for(5s);
    }

    void dispatch(const qz_pb::FileTransferFtpRequest& request, std::int64_t requestId) {
        qz_pb::RpcRequest rpc;
        rpc.mutable_request_header()->set_request_id(requestId);
        *rpc.mutable_file_transfer_ftp_request() = request;
        manager_->dispatchRequest(rpc);
    }
    void dispatch(const qz_pb::FileTransferFtpResponse& response, std::int64_t requestId) {
        qz_pb::RpcResponse rpc;
        rpc.mutable_response_header()->set_request_id(requestId);
        *rpc.mutable_file_transfer_ftp_response() = response;
        manager_->dispatchResponse(rpc);
    }

    orvo_test::TempDir machine_{"orvo-ft-client-"};
    orvo_test::TempDir files_{"orvo-ft-files-"};
    std::unique_ptr<utils::thread_runtime::IThreadRunner> control_ =
        utils::thread_runtime::createThreadRunner("ft control");
    std::shared_ptr<shared::feature_flags::FeatureHelper> features_ =
        std::make_shared<shared::feature_flags::FeatureHelper>();
    Wire wire_;
    Recorder recorder_;
    std::shared_ptr<FileTransferTaskManager> manager_;
};

}  // namespace file_transfer::testing
