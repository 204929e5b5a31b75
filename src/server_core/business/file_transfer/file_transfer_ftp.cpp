#include "server_core/business/file_transfer/file_transfer_ftp.h"

#include "shared/business/file_transfer/ftp_helper.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace file_transfer {
namespace {

constexpr const char* kTag = "Server.Transfer";

std::string utf8(const std::wstring& text) { return utils::string::wideToUtf8(text); }

void logOperation(bool ok, const char* event, RpcId requestId, std::int32_t code, const std::string& fields) {
    if (ok) {
        ORVO_LOG_INFO(kTag) << event << " result=success request_id=" << requestId << fields;
    } else {
        ORVO_LOG_ERROR(kTag) << event << " result=failed request_id=" << requestId << " code=" << code << fields;
    }
}

}  // namespace

FileTransferFTP::FileTransferFTP(FileTransferDependencies dependencies)
    : deps(std::move(dependencies)), taskManager(std::make_unique<FileTransferTaskManager>(deps)) {}

FileTransferFTP::~FileTransferFTP() = default;

void FileTransferFTP::handleRequest(const qz_pb::RequestHeader& header, const qz_pb::FileTransferFtpRequest& request) {
    const RpcId requestId = header.request_id();
    using R = qz_pb::FileTransferFtpRequest;
    switch (request.which_case()) {
        case R::kReceiveRequest:
        case R::kSendRequest:
        case R::kFileAsk:
        case R::kFileBlock:
        case R::kComplete:
            taskManager->routeRequest(requestId, request);
            break;
        case R::kRename:
            handleRename(requestId, request.rename());
            break;
        case R::kDirCreate:
            handleDirCreate(requestId, request.dir_create());
            break;
        case R::kRemoveFile:
            handleRemoveFile(requestId, request.remove_file());
            break;
        case R::kRemoveDir:
            handleRemoveDir(requestId, request.remove_dir());
            break;
        case R::kReadDir:
            handleReadDir(requestId, request.read_dir());
            break;
        case R::kFileExist:
            handleFileExist(requestId, request.file_exist());
            break;
        case R::kClearSendTemp:
            handleClearSendTemp(requestId, request.clear_send_temp());
            break;
        default:
            break;
    }
}

void FileTransferFTP::handleResponse(const qz_pb::ResponseHeader&, const qz_pb::FileTransferFtpResponse& response) {
    using R = qz_pb::FileTransferFtpResponse;
    switch (response.which_case()) {
        case R::kReceiveResponse:
        case R::kSendResponse:
        case R::kFileConfirm:
        case R::kBlockConfirm:
            taskManager->routeResponse(response);
            break;
        default:
            break;
    }
}

void FileTransferFTP::onControlled() {
    taskManager->clearAll();
    taskManager->setSenders(requestSender, responseSender);
}

void FileTransferFTP::onUncontrolled() {
    taskManager->clearAll();
    taskManager->setSenders({}, {});
}

bool FileTransferFTP::sendResponse(const qz_pb::RpcResponse& response) {
    if (!responseSender) {
        ORVO_LOG_ERROR(kTag) << "unimplemented: "
                             << "sendResponse";
        return false;
    }
    return responseSender(response);
}

std::int32_t FileTransferFTP::runUtility(const std::function<void(std::int32_t&)>& utility) {
    std::int32_t code = qz_pb::FT_UNEXPECTED_ERROR;
    if (const std::error_code gate = deps.runFileOperation([&] { utility(code); })) {
        code = shared::file_transfer::failedStepResult(gate);
    }
    return code;
}

void FileTransferFTP::sendOperationResult(RpcId requestId, std::int32_t code, const std::string* path) {
    qz_pb::RpcResponse rpc;
    rpc.mutable_response_header()->set_request_id(requestId);
    qz_pb::FileOperationResult* result = rpc.mutable_file_transfer_ftp_response()->mutable_operation_result();
    result->set_file_error(static_cast<qz_pb::FileTransferError>(code));
    if (path != nullptr) result->set_path(*path);
    sendResponse(rpc);
}

void FileTransferFTP::handleRename(RpcId requestId, const qz_pb::FileRename& request) {
    const std::wstring from = pathToWide(pathFromPeer(request.path()));
    const std::wstring to = pathToWide(pathFromPeer(request.new_name()));
    const std::int32_t code = runUtility([&](std::int32_t& result) { renamePath(from, to, result); });
    logOperation(code == qz_pb::FT_SUCCEEDED, "file_rename", requestId, code,
                 " path=" + utf8(from) + " new_path=" + utf8(to));
    sendOperationResult(requestId, code, nullptr);
}

void FileTransferFTP::handleDirCreate(RpcId requestId, const qz_pb::FileDirCreate& request) {
    const std::wstring parent = pathToWide(pathFromPeer(request.path()));
    std::wstring folder;
    const std::int32_t code = runUtility([&](std::int32_t& result) {
        if (parent.empty()) {
            result = qz_pb::FT_FILE_NOT_FOUND;
            return;
        }
        folder = createNewFolder(parent, result);
    });
    logOperation(code == qz_pb::FT_SUCCEEDED, "directory_create", requestId, code,
                 " path=" + utf8(code == qz_pb::FT_SUCCEEDED ? folder : parent));
    const std::string peerPath = shared::file_transfer::toPeerPathSeparators(utf8(folder));
    sendOperationResult(requestId, code, &peerPath);
}

void FileTransferFTP::handleRemoveFile(RpcId requestId, const qz_pb::FileRemoveFile& request) {
    const std::wstring path = pathToWide(pathFromPeer(request.path()));
    const std::int32_t code = runUtility([&](std::int32_t& result) { removeFileEntry(path, result); });
    logOperation(code == qz_pb::FT_SUCCEEDED, "file_remove", requestId, code, " path=" + utf8(path));
    sendOperationResult(requestId, code, nullptr);
}

void FileTransferFTP::handleRemoveDir(RpcId requestId, const qz_pb::FileRemoveDir& request) {
    const std::wstring path = pathToWide(pathFromPeer(request.path()));
    const std::int32_t code = runUtility([&](std::int32_t& result) { removeDirectoryTree(path, result); });
    logOperation(code == qz_pb::FT_SUCCEEDED, "directory_remove", requestId, code, " path=" + utf8(path));
    qz_pb::RpcResponse rpc;
    rpc.mutable_response_header()->set_request_id(requestId);
    qz_pb::FileTransferResult* result = rpc.mutable_file_transfer_ftp_response()->mutable_result();
    *result->mutable_id() = request.id();
    result->set_file_error(static_cast<qz_pb::FileTransferError>(code));
    sendResponse(rpc);
}

std::wstring FileTransferFTP::resolveBrowsePath(const std::string& peerPath) const {
    if (peerPath.find('\0') != std::string::npos) return {};
    std::wstring path = utils::string::utf8ToWide(shared::file_transfer::fromPeerPathSeparators(peerPath));
    if (path != L":/Default") return path;
    path = deps.receiveDirectory ? deps.receiveDirectory() : std::wstring();
    if (path.empty()) path = pathToWide(shared::file_transfer::defaultDownloadDirectory());
    return path;
}

void FileTransferFTP::handleReadDir(RpcId requestId, const qz_pb::ReadDir& request) {
    qz_pb::RpcResponse rpc;
    rpc.mutable_response_header()->set_request_id(requestId);
    qz_pb::FileDirectory* directory = rpc.mutable_file_transfer_ftp_response()->mutable_file_directory();
    *directory->mutable_id() = request.id();
    getFileDirectory(resolveBrowsePath(request.path()), *directory, deps);
    ORVO_LOG_INFO(kTag) << "directory_read result=completed request_id=" << requestId
                        << " count=" << directory->entries_size();
    if (sendResponse(rpc)) return;
    directory->clear_entries();
    directory->clear_dir_data();
    directory->set_file_error(qz_pb::FT_IO_ERROR);
    sendResponse(rpc);
}

void FileTransferFTP::handleFileExist(RpcId requestId, const qz_pb::FileExist& request) {
    qz_pb::RpcResponse rpc;
    rpc.mutable_response_header()->set_request_id(requestId);
    qz_pb::FileExistResponse* response = rpc.mutable_file_transfer_ftp_response()->mutable_file_exist_response();
    if (static_cast<std::size_t>(request.names_size()) > kMaxExistNames) {
        // The main loop waits for the check: a request of more names is
        // answered with none rather than with a long wait.
        ORVO_LOG_WARN(kTag) << "file_exists_check result=rejected reason=too_many_names request_id=" << requestId
                            << " count=" << request.names_size() << " limit=" << kMaxExistNames;
        response->set_path(request.path());
        sendResponse(rpc);
        return;
    }
    const std::wstring directory = resolveBrowsePath(request.path());
    if (deps.runFileOperation([&] { checkFilesExist(directory, request, *response); })) {
        response->Clear();
        response->set_path(request.path());
        for (const std::string& name : request.names()) response->add_results()->set_name(name);
    }
    ORVO_LOG_INFO(kTag) << "file_exists_check result=completed request_id=" << requestId
                        << " count=" << request.names_size();
    sendResponse(rpc);
}

void FileTransferFTP::handleClearSendTemp(RpcId requestId, const qz_pb::ClearSendTemp& request) {
    const std::wstring id = utils::string::utf8ToWide(request.task_unique_id());
    std::int32_t code = qz_pb::FT_UNEXPECTED_ERROR;
    clearSendTemp(id, code);
    if (code == qz_pb::FT_SUCCEEDED) {
        ORVO_LOG_INFO(kTag) << "file_transfer_temp_clear result=success request_id=" << requestId << " task_key=" << id;
    } else {
        ORVO_LOG_ERROR(kTag) << "file_transfer_temp_clear result=failed request_id=" << requestId << " task_key=" << id
                             << " code=" << code;
    }
    sendOperationResult(requestId, code, nullptr);
}

}  // namespace file_transfer
