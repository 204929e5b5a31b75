#pragma once

// An upload: sends one local file or folder tree to a directory of the
// controlled device. Scans the source, sends the receive_request with the
// whole list, asks for each file, reads it in blocks of at most 204800
// bytes and completes it, then completes the whole task. Its resume record
// holds the list and the number of files done; the partial files live on the
// controlled side under the upload's task_unique_id.
//
// A file the peer skips (skip with FT_CANCELED, its answer to Skip of an
// existing target) counts as skipped, not failed, and the upload goes on.
//
// Blocks go one at a time, each after the previous one's confirmation,
// unless the peer announces ftp2 level 2: then a pump on the control runner
// hands them on every millisecond without waiting, up to
// shared::file_transfer::kSpeedyBlocksInFlight unconfirmed ones, and backs
// off to 10 ms while the peer refuses.
//
// Threading: see FileTransferTask; the pipelined block re-post runs on the
// control runner and holds only a weak reference to the task.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client_core/file_transfer/model/client_ft_task.h"

namespace file_transfer {

inline constexpr std::size_t kBlockBytes = 204800;

struct SourceEntry {
    std::filesystem::path relativePath;
    std::uint64_t size = 0;
    std::uint64_t modifiedTime = 0;
};

class FileSenderTask final : public FileTransferTask, public std::enable_shared_from_this<FileSenderTask> {
public:
    FileSenderTask(const TaskContext& context, const TransferTaskParams& params);
    ~FileSenderTask() override;

    void start() override;
    void cancel(std::int32_t reason) override;
    void pause(std::int32_t mode) override;
    void onRequest(std::int64_t, const qz_pb::FileTransferFtpRequest&) override {}
    void onResponse(std::int64_t requestId, const qz_pb::FileTransferFtpResponse& response) override;

private:
    bool getFiles();
    bool addScannedEntry(const std::filesystem::path& fullPath, const std::filesystem::path& relativePath,
                         std::uint64_t& total);
    void saveTransferList();
    bool loadResumeList();
    void sendReceiveRequest();
    void handleReceiveResponse(const qz_pb::FileTransferReceiveResponse& response);
    void sendNextFile();
    const SourceEntry* currentEntry() const;
    std::filesystem::path transferRoot() const;
    void handleAskConfirm(const qz_pb::FileTransferConfirm& confirm);
    void sendNextBlock();
    void pumpBlocks(FileTransferTaskManager& owner);
    std::int32_t blocksInFlight() const;
    std::string& blockData();
    const qz_pb::RpcRequest& blockRequestToSend();
    bool readNextBlock();
    void handleBlockConfirm(const qz_pb::FileTransferBlockConfirm& confirm);
    void sendComplete(std::int32_t code, bool wholeTask);
    void closeCurrentFile();
    void finishWith(std::int32_t code);
    bool pipelined() const;
    qz_pb::RpcRequest makeRequest() const;

    std::vector<SourceEntry> entries;
    std::int32_t entryIndex = -1;
    std::set<std::filesystem::path> existingNames;
    std::filesystem::path currentSourcePath;
    std::FILE* source = nullptr;
    // The one request every block of the task travels in; its data is the
    // read buffer, and a refused block stays there until it is taken.
    qz_pb::RpcRequest blockRequest;
    std::uint64_t pendingBytes = 0;
    // Offset in the current source after the last read.
    std::uint64_t bytesRead = 0;
    std::int32_t blockCount = 0;
    std::int32_t lastSentBlock = 0;
    std::int32_t lastConfirmedBlock = 0;
    bool endOfFile = false;
    // Which entry a pipelined re-post belongs to: a late one for an entry
    // already left does nothing.
    std::uint64_t fileGeneration = 0;
    // A file's complete counted it done in the record, whose save waits
    // until the next file's ask is on its way (sendNextFile): the write and
    // its syncs then overlap the peer's answer instead of delaying the ask.
    bool recordSaveDeferred = false;
};

}  // namespace file_transfer
