#pragma once

// The common base of the controller's download and upload tasks: the
// transfer's parameters and paths, its resume record, its progress counters
// and clocks, the state machine with its state events, and the
// once-a-second progress report with speed and remaining time.
//
// Threading: every entry point of a transfer (start, onTimer, onRequest,
// onResponse, pause, cancel, and the pipelined block re-post) holds the
// task's own mutex, so state and counters change under one guard whichever
// thread the manager calls from. The mutex is recursive because a step may
// lead to another (a failed block ends the file and asks for the next).
// The tick takes it under the manager's list lock; no task step takes the
// list lock, so the order is always list, then task.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "client_core/file_transfer/model/client_task_base.h"
#include "shared/business/file_transfer/ftp_helper.h"

namespace file_transfer {

struct TransferTaskParams {
    std::wstring sourceDirectory;
    std::wstring targetDirectory;
    std::wstring name;
    std::int32_t overwriteAction = 0;
    std::uint64_t resumeKey = 0;
};

class FileTransferTask : public BaseTask {
public:
    FileTransferTask(const TaskContext& context, const TransferTaskParams& params);

    void setState(std::int32_t state) override;
    void onTimer() override;
    void start() override;

    bool isSameTask(const std::wstring& sourceDirectory, const std::wstring& targetDirectory,
                    const std::wstring& name) const;
    std::int32_t lastError() const;

protected:
    using Guard = std::unique_lock<std::recursive_mutex>;
    Guard guard() { return Guard(mutex_); }

    void reportProgress(std::int64_t elapsedMs);
    void setTotalSize(std::int64_t total, std::int64_t transferred);
    void addTransferred(std::int64_t count);
    void setDirectorySize(std::int64_t size) { peerSize = size; }
    void setCurrentFileIndex(std::int32_t index);
    void markFileDone(std::int64_t fileSize);
    void setError(std::int32_t code);
    // Records `code` and moves to Failed.
    void fail(std::int32_t code);
    std::int32_t overwriteStrategy() const;
    // which 0: own key, 1: resume key.
    bool metaDataPath(int which, std::filesystem::path& out) const;
    bool listFilePath(std::filesystem::path& out) const;
    void saveMetaData();
    bool saveFileList(const std::vector<std::wstring>& relativePaths);
    // Inline below 100 items, else in the list file.
    void storeTransferList(const std::vector<std::wstring>& relativePaths);
    std::string taskDescription() const;
    std::string keyDescription() const;
    bool isFinal() const { return isFinalState(state()); }
    FileTransferOverwriteAction action() const { return static_cast<FileTransferOverwriteAction>(overwriteAction); }
    void emitStateChange(std::int32_t oldState, std::int32_t newState);

    const std::wstring sourceDirectory;
    const std::wstring targetDirectory;
    std::filesystem::path sourcePath;
    std::filesystem::path targetPath;
    std::filesystem::path metaDataFilePath;
    const std::wstring name;
    shared::file_transfer::ClientMetaData metaData;
    bool isFolder = false;
    std::chrono::steady_clock::time_point lastReportTime;
    std::chrono::steady_clock::time_point startTime;
    std::int32_t lastError_;
    std::int32_t overwriteAction = 0;
    const std::uint64_t resumeKey;
    bool resume = false;
    std::int32_t currentFileIndex = -1;
    bool progressStarted = false;
    std::int64_t peerSize = 0;
    std::int64_t totalSize = 0;
    std::int64_t transferred = 0;
    std::int64_t lastReportedTransferred = 0;
    std::int64_t baselineTransferred = 0;

private:
    std::recursive_mutex mutex_;
};

// Wide text to the peer's UTF-8 form with '\' separators.
std::string toPeerPath(const std::wstring& path);
std::string toPeerPath(const std::filesystem::path& path);

}  // namespace file_transfer
