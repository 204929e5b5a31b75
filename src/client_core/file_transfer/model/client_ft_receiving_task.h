#pragma once

// A download: fetches one file or folder tree of the controlled device into
// a local directory. Sends the send_request, takes the file list, answers
// every ask with exactly one confirm, writes blocks into "<name>.downloading"
// and renames it to the final name when the peer completes the file. Keeps
// the resume record up to date, so a paused or stopped download continues
// from the partial file's size.
//
// No byte of a file arrives before a saved record names it: a fresh file's
// entry is committed before its partial file is made and its confirm sent.
// A run of small files shares one commit (DownloadBatch). A resumed run
// takes a recorded partial file that is still empty like one made ahead; an
// entry of which nothing is on disk (neither its partial nor its final
// file: a crash between the commit and the partial file) is downloaded
// afresh.
//
// Names from the peer never leave the chosen folder: the top folder must be
// one safe name and every relative path must resolve inside it. A Skip of
// an existing file answers skip with FT_CANCELED and the download goes on
// with the peer's next file; a skipped file is no failure. Skip onto an
// existing folder fills in the files it lacks. An Overwrite of
// a folder merges into it and removes the files of the old tree that the
// download did not bring only once the download has completed, so a failed
// download never loses the old tree.
//
// Threading: see FileTransferTask.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client_core/file_transfer/model/client_ft_download_batch.h"
#include "client_core/file_transfer/model/client_ft_task.h"

namespace file_transfer {

class FileReceivingTask final : public FileTransferTask, public std::enable_shared_from_this<FileReceivingTask> {
public:
    FileReceivingTask(const TaskContext& context, const TransferTaskParams& params);
    ~FileReceivingTask() override;

    void start() override;
    void cancel(std::int32_t reason) override;
    void pause(std::int32_t mode) override;
    void onRequest(std::int64_t requestId, const qz_pb::FileTransferFtpRequest& request) override;
    void onResponse(std::int64_t requestId, const qz_pb::FileTransferFtpResponse& response) override;

private:
    struct ResumeCheck {
        bool hasRecord = false;
        bool resumable = false;
        bool answered = false;
    };

    void sendSendRequest();
    // The peer's list into fileInfos; false when the list reader refused it.
    bool readOfferedList(const qz_pb::FileTransferSendResponse& response);
    void handleSendResponse(const qz_pb::FileTransferSendResponse& response);
    std::int32_t resolveFolderCollision();
    void processNextFile(std::int64_t requestId, const qz_pb::FileTransferAsk& ask);
    bool resolveTargetPath(std::int64_t requestId, std::filesystem::path& target);
    // The lexical target of list element `info` below `root`; false for a
    // path that would leave it.
    static bool targetOf(const std::filesystem::path& root, const qz_pb::FileInfo& info,
                         std::filesystem::path& target);
    bool startFreshFile(std::int64_t requestId, const qz_pb::FileTransferAsk& ask,
                        const shared::file_transfer::MetaDataFileEntry& entry);
    std::vector<FileMadeAhead> planBatch(std::int32_t askedIndex, std::uint64_t askedSize);
    void makePartialFilesAhead(const std::vector<FileMadeAhead>& planned);
    bool takeMadeAhead(std::int64_t requestId, const FileMadeAhead& made,
                       const shared::file_transfer::MetaDataFileEntry& asked);
    void adoptEmptyRecordedPartials();
    void letGo(const std::vector<FileMadeAhead>& files);
    void letGo(const std::optional<FileMadeAhead>& file);
    void removeRecordWhenDone();
    ResumeCheck checkResumeRecord(std::int64_t requestId, const std::filesystem::path& target,
                                  shared::file_transfer::MetaDataFileEntry& entry);
    std::int32_t resolveCollision(const std::filesystem::path& target, std::filesystem::path& chosen);
    void receiveNextBlock(std::int64_t requestId, const qz_pb::FileTransferBlock& block);
    void handleComplete(std::int64_t requestId, const qz_pb::FileTransferComplete& complete);
    void finalizeCurrentFile(std::int32_t code);
    void closeCurrentFile();
    bool folderRoot(std::filesystem::path& root) const;
    void removeReplacedTree();

    void saveDeferredRecord();
    void saveRecordSoon();
    bool reopenFinishedFile(const shared::file_transfer::MetaDataFileEntry& recorded);
    void sendConfirm(std::int64_t requestId, bool skip, std::int32_t code, std::uint64_t resumePoint);
    void sendBlockConfirm(std::int64_t requestId, std::int32_t blockId, std::int32_t length, std::int32_t code);
    void sendResult(std::int64_t requestId, std::int32_t code);
    void sendComplete(std::int32_t code, bool wholeTask);
    qz_pb::TaskId taskId(bool wholeTask) const;

    std::vector<qz_pb::FileInfo> fileInfos;
    std::FILE* output = nullptr;
    std::filesystem::path finalPath;
    std::filesystem::path partialPath;
    std::wstring folderName;
    // Overwrite of an existing folder: the old tree stays until the end.
    bool replacingFolder = false;
    std::vector<std::filesystem::path> receivedFiles;
    DownloadBatch batch;
    // A record change not written yet: a resumed file's index, written once
    // its confirm has been sent; a finished file's, written a little later
    // unless a commit (the next fresh file's) writes both changes first.
    bool recordSaveDeferred = false;
    // That later save is posted; at most one waits at a time.
    bool recordSaveScheduled = false;
};

}  // namespace file_transfer
