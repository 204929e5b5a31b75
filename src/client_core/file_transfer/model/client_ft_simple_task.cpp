#include "client_core/file_transfer/model/client_ft_simple_task.h"

#include <algorithm>

#include "client_core/file_transfer/model/client_ft_task.h"
#include "client_core/file_transfer/model/client_ft_task_manager.h"
#include "shared/business/feature/feature_flag_helper.h"
#include "shared/business/file_transfer/ftp_helper.h"
#include "shared/business/file_transfer/ftp_list_reader.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace file_transfer {

namespace {

constexpr const char* kTag = "Client.FileXfr";

FileOperationResult operationResult(std::uint64_t key, const std::wstring& path, std::int32_t code) {
    FileOperationResult result;
    result.key = key;
    result.path = path;
    result.errorCode = code;
    return result;
}

// What a listing's entries may cost as the window gets them. Their text is
// kept wide, four bytes a character: within the reader's bounds (500,000
// entries, 32 MiB inflated) a listing could otherwise take a few times its
// inflated bytes.
constexpr std::size_t kMaxListingKeptBytes = std::size_t{48} << 20;

// At most what the entry keeps: a character is at least one byte of UTF-8.
std::size_t keptBytes(const qz_pb::FileEntry& entry) {
    return sizeof(DirInfoEntry) +
           sizeof(wchar_t) * (entry.name().size() + entry.full_path().size() + entry.icon_type().size());
}

// Converts the entries one at a time while what they keep stays within
// kMaxListingKeptBytes; past it, lets go of them all and takes no more.
class ListingKeeper {
public:
    explicit ListingKeeper(std::vector<DirInfoEntry>& entries) : entries_(entries) {}
    void reserve(std::size_t count) {
        entries_.reserve(std::min(count, kMaxListingKeptBytes / sizeof(DirInfoEntry)));
    }
    void take(const qz_pb::FileEntry& entry) {
        if (tooLarge_) return;
        kept_ += keptBytes(entry);
        if (kept_ > kMaxListingKeptBytes) {
            tooLarge_ = true;
            entries_ = {};
            ORVO_LOG_ERROR(kTag) << "file_transfer_directory_list result=rejected reason=too_large limit_bytes="
                                 << kMaxListingKeptBytes;
            return;
        }
        entries_.push_back(toDirInfoEntry(entry, &unknown_));
    }
    bool tooLarge() const { return tooLarge_; }
    const UnknownEntryKinds& unknown() const { return unknown_; }

private:
    std::vector<DirInfoEntry>& entries_;
    UnknownEntryKinds unknown_;
    std::size_t kept_ = 0;
    bool tooLarge_ = false;
};

}  // namespace

bool readListingEntries(const qz_pb::FileDirectory& answer, bool compressed, std::vector<DirInfoEntry>& entries) {
    ListingKeeper keeper(entries);
    bool read = true;
    if (!compressed) {
        read = shared::file_transfer::admitListCount(static_cast<std::size_t>(answer.entries_size()),
                                                     "file_transfer_directory_list");
        if (read) {
            keeper.reserve(static_cast<std::size_t>(answer.entries_size()));
            for (const auto& entry : answer.entries()) keeper.take(entry);
        }
    } else {
        const shared::file_transfer::ListRead outcome = shared::file_transfer::readDirectoryListing(
            answer.dir_data(), [&](std::size_t count) { keeper.reserve(count); },
            [&](qz_pb::FileEntry& entry) { keeper.take(entry); });
        read = outcome != shared::file_transfer::ListRead::TooMany &&
               outcome != shared::file_transfer::ListRead::TooLarge;
    }
    if (keeper.unknown().count > 0) {
        ORVO_LOG_ERROR(kTag) << "file_transfer_entry_type_convert result=fallback code=" << keeper.unknown().firstCode
                             << " fallback=file count=" << keeper.unknown().count;
    }
    return read && !keeper.tooLarge();
}

DirInfoEntry toDirInfoEntry(const qz_pb::FileEntry& entry, UnknownEntryKinds* unknown) {
    DirInfoEntry out;
    switch (entry.entry_type()) {
        case qz_pb::FT_Dir:
            out.type = 0;
            break;
        case qz_pb::FT_DirLink:
            out.type = 1;
            break;
        case qz_pb::FT_DirDrive:
            out.type = 2;
            break;
        case qz_pb::FT_File:
            out.type = 3;
            break;
        case qz_pb::FT_FileLink:
            out.type = 4;
            break;
        default:
            if (unknown != nullptr) {
                if (unknown->count++ == 0) unknown->firstCode = entry.entry_type();
            } else {
                ORVO_LOG_ERROR(kTag) << "file_transfer_entry_type_convert result=fallback code=" << entry.entry_type()
                                     << " fallback=file";
            }
            out.type = 3;
            break;
    }
    out.name = utils::string::utf8ToWide(entry.name());
    out.size = entry.size();
    out.modifiedTime = entry.modified_time();
    out.fullPath = utils::string::utf8ToWide(entry.full_path());
    out.iconType = utils::string::utf8ToWide(entry.icon_type());
    return out;
}

void ClientSimpleTask::start() {
    ORVO_LOG_INFO(kTag) << "file_operation operation=" << operation() << " result=requested task=" << id();
    qz_pb::RpcRequest request;
    request.mutable_request_header()->set_request_id(id());
    fillRequest(*request.mutable_file_transfer_ftp_request());
    // Running before the request leaves: on loopback the answer can arrive on
    // the message thread before the send returns, and an answer to a task not
    // yet running is dropped, so the caller would never hear back.
    setState(Running);
    const bool sent = requestSender && requestSender(request, false);
    if (!sent) {
        // Nothing will answer: the caller learns it now.
        ORVO_LOG_ERROR(kTag) << "file_operation operation=" << operation()
                             << " result=failed reason=send_failed task=" << id();
        publish(qz_pb::FT_UNEXPECTED_ERROR);
        setState(Failed);
    }
}

void ClientSimpleTask::onResponse(std::int64_t, const qz_pb::FileTransferFtpResponse& response) {
    if (state() != Running) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
            << "file_operation_response result=dropped reason=task_ended task=" << id();
        return;
    }
    if (handleAnswer(response)) setState(Succeeded);
}

bool ClientSimpleTask::publishAnswer(bool expected, std::int32_t code, const char* missing) {
    if (!expected) {
        // The task keeps waiting, so a peer can repeat such answers: counted.
        ORVO_LOG_EVERY(utils::kLogError, kTag, 100) << missing;
        return false;
    }
    logOutcome(code);
    publish(code);
    return true;
}

void ClientSimpleTask::logOutcome(std::int32_t code, int itemCount) const {
    if (code == qz_pb::FT_SUCCEEDED) {
        if (itemCount >= 0) {
            ORVO_LOG_INFO(kTag) << "file_operation operation=" << operation()
                                << " result=success item_count=" << itemCount << " task=" << id();
        } else {
            ORVO_LOG_INFO(kTag) << "file_operation operation=" << operation() << " result=success task=" << id();
        }
    } else {
        ORVO_LOG_ERROR(kTag) << "file_operation operation=" << operation() << " result=failed code=" << code
                             << " task=" << id();
    }
}

// --- rename ---

RenameFileTask::RenameFileTask(const TaskContext& context, std::wstring p, std::wstring n)
    : ClientSimpleTask(context), path(std::move(p)), newName(std::move(n)) {}

void RenameFileTask::fillRequest(qz_pb::FileTransferFtpRequest& request) const {
    request.mutable_rename()->set_path(toPeerPath(path));
    request.mutable_rename()->set_new_name(toPeerPath(newName));
}

bool RenameFileTask::handleAnswer(const qz_pb::FileTransferFtpResponse& response) {
    return publishAnswer(response.has_operation_result(), response.operation_result().file_error(), "No operation result");
}

void RenameFileTask::publish(std::int32_t code) {
    if (auto owner = manager()) owner->renameSignal.emit(owner.get(), operationResult(key(), path, code));
}

// --- remove file ---

RemoveFileTask::RemoveFileTask(const TaskContext& context, std::wstring p) : ClientSimpleTask(context), path(std::move(p)) {}

void RemoveFileTask::fillRequest(qz_pb::FileTransferFtpRequest& request) const {
    request.mutable_remove_file()->set_path(toPeerPath(path));
}

bool RemoveFileTask::handleAnswer(const qz_pb::FileTransferFtpResponse& response) {
    return publishAnswer(response.has_operation_result(), response.operation_result().file_error(), "No operation result");
}

void RemoveFileTask::publish(std::int32_t code) {
    if (auto owner = manager()) owner->removeFileSignal.emit(owner.get(), operationResult(key(), path, code));
}

// --- remove directory ---

RemoveDirectoryTask::RemoveDirectoryTask(const TaskContext& context, std::wstring p)
    : ClientSimpleTask(context), path(std::move(p)) {}

void RemoveDirectoryTask::fillRequest(qz_pb::FileTransferFtpRequest& request) const {
    auto* remove = request.mutable_remove_dir();
    remove->mutable_id()->set_task_id(static_cast<std::int32_t>(id()));
    remove->mutable_id()->set_file_index(-1);
    remove->set_path(toPeerPath(path));
    remove->set_recursive(true);
}

bool RemoveDirectoryTask::handleAnswer(const qz_pb::FileTransferFtpResponse& response) {
    return publishAnswer(response.has_result(), response.result().file_error(), "No result");
}

void RemoveDirectoryTask::publish(std::int32_t code) {
    if (auto owner = manager()) owner->removeDirectorySignal.emit(owner.get(), operationResult(key(), path, code));
}

// --- read directory ---

ReadDirectoryTask::ReadDirectoryTask(const TaskContext& context, std::wstring p)
    : ClientSimpleTask(context), path_(std::move(p)) {}

void ReadDirectoryTask::fillRequest(qz_pb::FileTransferFtpRequest& request) const {
    auto* read = request.mutable_read_dir();
    read->mutable_id()->set_task_id(static_cast<std::int32_t>(id()));
    read->mutable_id()->set_file_index(-1);
    read->set_path(toPeerPath(path_));
}

bool ReadDirectoryTask::handleAnswer(const qz_pb::FileTransferFtpResponse& response) {
    auto owner = manager();
    if (!response.has_file_directory() || !owner) {
        ORVO_LOG_ERROR(kTag) << "No file directory";
        return false;
    }
    const qz_pb::FileDirectory& answer = response.file_directory();
    DirInfo info;
    info.key = key();
    info.path = utils::string::utf8ToWide(answer.path());
    info.errorCode = answer.file_error();
    const auto features = owner->featureHelper();
    if (!readListingEntries(answer, features && features->peerFileTransferFtp() >= 2, info.entries)) {
        info.entries = {};
        info.errorCode = qz_pb::FT_PROTOCOL_ERROR;
    }
    logOutcome(info.errorCode, static_cast<int>(info.entries.size()));
    owner->directorySignal.emit(owner.get(), info);
    return true;
}

void ReadDirectoryTask::publish(std::int32_t code) {
    auto owner = manager();
    if (!owner) return;
    DirInfo info;
    info.key = key();
    info.path = path_;
    info.errorCode = code;
    owner->directorySignal.emit(owner.get(), info);
}

// --- create directory ---

CreateDirectoryTask::CreateDirectoryTask(const TaskContext& context, std::wstring p)
    : ClientSimpleTask(context), path(std::move(p)) {}

void CreateDirectoryTask::fillRequest(qz_pb::FileTransferFtpRequest& request) const {
    request.mutable_dir_create()->set_path(toPeerPath(path));
}

bool CreateDirectoryTask::handleAnswer(const qz_pb::FileTransferFtpResponse& response) {
    if (!response.has_operation_result()) {
        ORVO_LOG_ERROR(kTag) << "No operation result";
        return false;
    }
    const std::int32_t code = response.operation_result().file_error();
    logOutcome(code);
    if (auto owner = manager()) {
        owner->createDirectorySignal.emit(
            owner.get(), operationResult(key(), utils::string::utf8ToWide(response.operation_result().path()), code));
    }
    return true;
}

void CreateDirectoryTask::publish(std::int32_t code) {
    if (auto owner = manager()) owner->createDirectorySignal.emit(owner.get(), operationResult(key(), path, code));
}

// --- file exists ---

FileExistsTask::FileExistsTask(const TaskContext& context, std::wstring p, std::vector<std::wstring> n)
    : ClientSimpleTask(context), path(std::move(p)), names(std::move(n)) {}

void FileExistsTask::fillRequest(qz_pb::FileTransferFtpRequest& request) const {
    auto* exist = request.mutable_file_exist();
    exist->set_path(toPeerPath(path));
    for (const auto& item : names) exist->add_names(utils::string::wideToUtf8(item));
}

bool FileExistsTask::handleAnswer(const qz_pb::FileTransferFtpResponse& response) {
    if (!response.has_file_exist_response()) {
        ORVO_LOG_ERROR(kTag) << "No file_exist response";
        return false;
    }
    FileExistInfo info;
    info.key = key();
    info.path = path;
    const auto& results = response.file_exist_response().results();
    // One result a name asked: a longer answer is not the peer's answer to
    // this request.
    if (static_cast<std::size_t>(results.size()) > names.size()) {
        ORVO_LOG_ERROR(kTag) << "file_operation operation=file_exists result=rejected reason=too_many_results count="
                             << results.size() << " task=" << id();
        if (auto owner = manager()) owner->fileExistsSignal.emit(owner.get(), info);
        return true;
    }
    info.items.reserve(static_cast<std::size_t>(results.size()));
    for (const auto& result : results) {
        FileExistItem item;
        item.name = utils::string::utf8ToWide(result.name());
        item.hasSame = result.has_same();
        item.hasTransferring = result.has_transfering();
        info.items.push_back(std::move(item));
    }
    ORVO_LOG_INFO(kTag) << "file_operation operation=file_exists result=success item_count=" << info.items.size()
                        << " task=" << id();
    if (auto owner = manager()) owner->fileExistsSignal.emit(owner.get(), info);
    return true;
}

void FileExistsTask::publish(std::int32_t) {
    FileExistInfo info;
    info.key = key();
    info.path = path;
    if (auto owner = manager()) owner->fileExistsSignal.emit(owner.get(), info);
}

}  // namespace file_transfer
