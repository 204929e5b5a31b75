#pragma once

// The server's half of an upload: applies the conflict strategy to the
// folder and to each file, writes each file into "<target>.downloading"
// next to its target, renames it into place when the controller completes
// the file, and keeps a resume record ("svr_<task_unique_id>.metadata") so
// that an interrupted upload continues from the temporary file's size.
//
// Every name from the controller is checked before a file is touched: the
// folder name must be one safe file name and every relative path must stay
// inside the destination without "." or ".." steps; anything else is
// refused with FT_PROTOCOL_ERROR. The destination itself is written with
// the desktop user's rights only. An existing target under FOS_SKIP is
// answered with `skip` set and FT_CANCELED, and the upload goes on.
//
// Small files share one commit of the record: when a fresh file of at most
// 256 KiB is asked, the small files right after it in the announced list
// get entries too (up to the record's entry limit; only in existing
// folders, where both the final and the temporary name are free), the
// record is saved once, and then their empty temporary files are made.
// Each is taken at its turn without a further save while its entry, size
// and time match, its temporary file is still empty and its final name
// still free; otherwise it goes the ordinary way. No byte of a file is
// written before a record on disk names it. An end other than a pause
// drops the entries made ahead, then removes their temporary files that
// are still empty; so does, for the files it passes over, an ask beyond
// them, with the record saved before the ask is answered.
//
// Threading: the main loop only (start and handleRequest, and the record
// save a finished file posts there); handleResponse and onTick do nothing.
// File work runs through the gate and blocks, except the lookup of the
// listed files already at the destination for the upload's answer: one
// operation on the file runner, whose outcome is posted back to the main
// loop (the answer then goes out there).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "server_core/business/file_transfer/server_ft_task.h"
#include "shared/business/file_transfer/ftp_helper.h"
#include "utils/thread_runtime/weak_callback.h"

namespace file_transfer {

class FileReceivingTask final : public FileTransferTask, public utils::thread_runtime::WeakCallbackOwner {
public:
    FileReceivingTask(const std::wstring& sourcePath, const std::wstring& destinationPath,
                      const std::wstring& uniqueTaskId, std::int32_t taskId, std::vector<TransferEntry> files,
                      const std::wstring& folderName, FileTransferDependencies deps);
    ~FileReceivingTask() override;

    void start(RpcId requestId) override;
    void handleRequest(RpcId requestId, const qz_pb::FileTransferFtpRequest& request) override;
    void handleResponse(const qz_pb::FileTransferFtpResponse&) override {}
    void onTick() override {}

private:
    // MadeAhead: the file's entry and empty temporary file were made with
    // an earlier file's save, and it is taken from them without a save.
    enum class ResumeOutcome { Refused, Fresh, Resumable, NotResumable, MadeAhead };

    std::int32_t prepareTargetFolder();
    std::int32_t createEmptyFolder();
    bool folderWithin(std::filesystem::path& folder) const;
    void saveMetadata();
    void saveMetadataSoon();
    bool reopenFinishedFile(const shared::file_transfer::MetaDataFileEntry& saved);
    void saveAfterAnswer();
    std::vector<std::filesystem::path> addEntriesAhead(const std::filesystem::path& askedTarget,
                                                       std::int64_t askedSize);
    bool makeTemporaryFiles(const std::vector<std::filesystem::path>& ahead);
    bool takeMadeAhead(const shared::file_transfer::MetaDataFileEntry& saved,
                       shared::file_transfer::MetaDataFileEntry& record);
    void finishReceivedFiles();
    bool partialIsEmpty(const shared::file_transfer::MetaDataFileEntry& saved) const;
    bool makeRoomForEntry();
    bool forgetUnmadeFile(const shared::file_transfer::MetaDataFileEntry& saved);
    void letGoOfEntriesAtTheEnd();
    void letGoOfPassedOver(std::int32_t previous);
    // The listed files already at the destination, found in one trip to
    // the file thread; unsafe names are left out and counted.
    struct ExistingFiles {
        google::protobuf::RepeatedPtrField<qz_pb::FileInfo> files;
        std::size_t unsafe = 0;
        std::error_code gate;
    };
    static ExistingFiles lookUpExistingFiles(const FileTransferDependencies& deps,
                                             const std::filesystem::path& directory,
                                             const std::vector<TransferEntry>& entries,
                                             const std::atomic<bool>& stopped);
    // A successful answer carries the files already there, looked up on
    // the file runner while the main loop goes on; any other is sent at once.
    void answerReceiveRequest(RpcId requestId, std::int32_t code);
    void sendReceiveResponse(RpcId requestId, std::int32_t code, ExistingFiles* found);
    void processNextFile(RpcId requestId, const qz_pb::FileTransferAsk& ask);
    bool resolveTargetPath(RpcId requestId, std::filesystem::path& target);
    ResumeOutcome findResumeRecord(RpcId requestId, const std::filesystem::path& target,
                                   shared::file_transfer::MetaDataFileEntry& record);
    std::int32_t chooseTargetPath(const std::filesystem::path& target, std::filesystem::path& chosen);
    void sendConfirm(RpcId requestId, std::int32_t code, std::uint64_t resumePoint);
    void receiveNextBlock(RpcId requestId, const qz_pb::FileTransferBlock& block);
    void sendBlockConfirm(RpcId requestId, std::int32_t blockId, std::int32_t length, std::int32_t code);
    void handleComplete(RpcId requestId, const qz_pb::FileTransferComplete& complete);
    void sendResult(RpcId requestId, std::int32_t code);
    // Puts a succeeded file in place, or drops a failed one; gives the
    // file's outcome: `code`, or the failure of putting it in place.
    std::int32_t finalizeCurrentFile(std::int32_t code);
    std::int32_t failToPutInPlace(std::int32_t code);
    void closeCurrentFile();
    void clearMetadataWhenDone();
    bool pathExists(const std::filesystem::path& path) const;
    bool targetOrTempExists(const std::filesystem::path& target) const;

    std::wstring uniqueTaskId;
    shared::file_transfer::ServerMetaData metadata;
    std::filesystem::path metadataPath;
    // Shared with the lookup of existing files on the file runner; never
    // changed after construction.
    std::shared_ptr<const std::vector<TransferEntry>> sharedEntries;
    const std::vector<TransferEntry>& entries;
    std::shared_ptr<std::atomic<bool>> lookupStopped = std::make_shared<std::atomic<bool>>(false);
    std::wstring folderName;
    std::filesystem::path targetPath;
    std::filesystem::path tempPath;
    // Whether the target of the current ask, or its temporary file, existed
    // when its parent folder was looked at (in the same trip to the file
    // thread); the collision check takes it instead of looking again.
    std::optional<std::pair<std::filesystem::path, bool>> probedTarget;
    // The temporary file `file` was opened in the trip that looked at it,
    // so the ask needs no trip of its own to open it.
    std::filesystem::path openedTemp;
    // Temporary files made ahead, in list order, that no ask has taken yet;
    // the record names each of them.
    std::vector<std::filesystem::path> madeAhead;
    // A record change not written yet. A finished file's waits a little:
    // the controller sends the next ask right behind its complete, and that
    // ask's save then writes both changes at once. While files made ahead
    // are waiting it is not written at all: the record on disk naming a
    // finished file costs nothing (a resume takes it back, the end drops
    // it), and their asks need no save.
    bool metadataUnsaved = false;
    // Counts the saves: a late save is dropped when another came first.
    std::uint64_t metadataSaves = 0;
    std::ofstream file;
};

}  // namespace file_transfer
