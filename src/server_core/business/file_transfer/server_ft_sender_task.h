#pragma once

// The server's half of a download: lists the requested file or folder (on
// the server's file runner), offers each file to the controller with an
// ask, and streams accepted files in 204800-byte blocks: one block in
// flight in normal mode; in speedy mode (the peer's ftp2 level 2) a pump
// runs every millisecond and hands on blocks without waiting for their
// confirmations, up to shared::file_transfer::kSpeedyBlocksInFlight
// unconfirmed ones,
// backing off to 10 ms while the sender refuses.
//
// A confirmation with `skip` set and FT_SUCCEEDED or FT_CANCELED (the
// controller's Skip of an existing file) passes to the next file without
// counting a failure; other refusals end the transfer with a whole-task
// complete carrying the controller's code.
//
// Threading: start, handleRequest, handleResponse and every later step run
// on the main loop; the listing, and the offered list made from it, run on
// the file runner, which posts the outcome back. onTick (timer thread) only
// reads the state and size.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server_core/business/file_transfer/server_ft_task.h"
#include "utils/thread_runtime/weak_callback.h"

namespace file_transfer {

inline constexpr std::size_t kTransferBlockBytes = 204800;

class FileSenderTask final : public FileTransferTask,
                             public std::enable_shared_from_this<FileSenderTask>,
                             public utils::thread_runtime::WeakCallbackOwner {
public:
    // `selection`: relative paths inside the source folder; empty means all of it.
    FileSenderTask(const std::wstring& sourcePath, const std::wstring& destinationPath,
                   std::vector<std::string> selection, std::int32_t taskId, FileTransferDependencies deps);
    ~FileSenderTask() override;

    void start(RpcId requestId) override;
    void handleRequest(RpcId requestId, const qz_pb::FileTransferFtpRequest& request) override;
    void handleResponse(const qz_pb::FileTransferFtpResponse& response) override;
    void onTick() override;

private:
    bool getFileList(RpcId requestId, const std::filesystem::path& source);
    bool addFileEntry(const std::filesystem::path& fullPath, std::string relativePath);
    bool walkedListHasRoom(const std::string& relativePath);
    // The offered list in the peer's form, written on the file runner once
    // the listing is done, so that the main loop only sends it.
    void prepareOffer();
    std::filesystem::path fullSourcePath(const std::filesystem::path& relativePath) const;
    void sendSendResponse(RpcId requestId, std::int32_t code);
    void startNextFile();
    bool currentEntry(TransferEntry& entry) const;
    void handleAskConfirm(const qz_pb::FileTransferConfirm& confirm);
    void sendNextBlock();
    void pumpBlocks();
    std::int32_t blocksInFlight() const;
    // One read of the source into `buffer`, on the file thread.
    struct BlockRead {
        std::streamsize count = 0;
        bool atEnd = false;
        bool stillThere = false;  // the file, looked at when its end was met
    };
    BlockRead readBlockHere(std::string& buffer);
    std::string& blockData();
    const qz_pb::RpcRequest& blockRequestToSend();
    bool readNextBlock();
    void handleBlockConfirm(const qz_pb::FileTransferBlockConfirm& confirm);
    void sendComplete(std::int32_t code, bool wholeTask);
    void handleComplete(RpcId requestId, const qz_pb::FileTransferComplete& complete);
    void sendResult(RpcId requestId, std::int32_t code);
    void finishTask(std::int32_t code);
    void closeCurrentFile();
    bool speedy() const { return deps.peerFtp2Level && deps.peerFtp2Level() > 1; }
    qz_pb::RpcRequest makeRequest() const;

    std::filesystem::path sourceRoot;
    std::filesystem::path currentPath;
    std::vector<TransferEntry> entries;
    // The one request every block of the task travels in; its data is the
    // read buffer, and a refused block stays there until it is taken.
    qz_pb::RpcRequest blockRequest;
    std::int64_t bufferedBytes = 0;
    // Emptied by the listing, which moves its paths into `entries`.
    std::vector<std::string> selection;
    qz_pb::FileTransferSendResponse offer;
    std::atomic<std::int64_t> totalSize{0};
    // Bytes of the names a folder's walk listed so far.
    std::size_t walkedBytes = 0;
    std::int32_t currentIndex = 0;
    std::ifstream file;
    std::int32_t blockCount = 0;
    std::int32_t lastBlockId = 0;
    std::int32_t lastConfirmedBlock = 0;
    bool endOfFile = false;
    // The source's end was met by the last read, and whether the file was
    // still there then: the next read needs no trip to the file thread.
    bool sourceDrained = false;
    bool drainedFileThere = false;
    // The first read of a file, made in the trip that opened it.
    std::optional<BlockRead> prefetched;
    // What the listing's size leaves to read: each read asks for one byte
    // more, so that a file's last block also finds its end.
    std::int64_t bytesLeft = 0;
    std::wstring folderName;
    bool isFolder = false;
    // Counts files started, so that a pump posted for one file stops there.
    std::uint64_t pumpGeneration = 0;
};

}  // namespace file_transfer
