// Arbitrary bytes as a series of file-transfer requests and responses from
// a controller, each a one-byte length and a serialized RpcRequest (or, with
// the length's top bit, an RpcResponse). Uploads are pointed at a sandbox
// folder; every file operation runs as the "nobody" user, so browsing
// requests with random paths can change nothing that matters.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "server_core/business/file_transfer/file_transfer_ftp.h"
#include "shared/business/business_state/business_data_paths.h"

namespace {

std::int32_t peerLevel = 0;

struct Sandbox {
    std::filesystem::path uploads;
    std::optional<uid_t> user;
};

const Sandbox& sandbox() {
    static const Sandbox box = [] {
        std::string pattern = "/dev/shm/orvo-ft-rpc-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        const std::filesystem::path root(pattern);
        static const std::string removeAtExit = pattern;
        std::atexit([] { std::filesystem::remove_all(removeAtExit); });
        chmod(root.c_str(), 0755);
        shared::business_state::setMachineDataDirectoryOverride(root);
        std::filesystem::create_directory(root / "ftp_metadata");
        chmod((root / "ftp_metadata").c_str(), 01777);
        Sandbox made{root / "uploads", std::nullopt};
        std::filesystem::create_directory(made.uploads);
        if (const passwd* nobody = getpwnam("nobody"); nobody != nullptr && geteuid() == 0) {
            made.user = nobody->pw_uid;
            if (chown(made.uploads.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) std::abort();
        }
        return made;
    }();
    return box;
}

// One handler for all runs, as in the server: each run is a new controller.
file_transfer::FileTransferFTP& handler() {
    static file_transfer::FileTransferFTP* ftp = [] {
        const Sandbox& box = sandbox();
        file_transfer::FileTransferDependencies deps;
        file_transfer::prepareFileAccessForUser(deps, box.user, {});
        deps.receiveDirectory = [&box] { return box.uploads.wstring(); };
        deps.peerFtpLevel = [] { return peerLevel; };
        deps.peerFtp2Level = [] { return peerLevel; };
        auto* made = new file_transfer::FileTransferFTP(deps);
        made->requestSender = [](const qz_pb::RpcRequest&, bool) { return true; };
        made->responseSender = [](const qz_pb::RpcResponse&) { return true; };
        return made;
    }();
    return *ftp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Sandbox& box = sandbox();
    peerLevel = static_cast<std::int32_t>(size % 3);
    file_transfer::FileTransferFTP& ftp = handler();
    ftp.onControlled();

    std::size_t offset = 0;
    while (offset < size) {
        const std::uint8_t head = data[offset++];
        const std::size_t length = std::min<std::size_t>(head & 0x7f, size - offset);
        const std::uint8_t* body = data + offset;
        offset += length;
        if (head & 0x80) {
            qz_pb::RpcResponse response;
            if (response.ParseFromArray(body, static_cast<int>(length))) {
                ftp.handleResponse(response.response_header(), response.file_transfer_ftp_response());
            }
            continue;
        }
        qz_pb::RpcRequest request;
        if (!request.ParseFromArray(body, static_cast<int>(length))) continue;
        qz_pb::FileTransferFtpRequest* ftpRequest = request.mutable_file_transfer_ftp_request();
        if (ftpRequest->has_receive_request()) ftpRequest->mutable_receive_request()->set_path(":/Default");
        // Changes stay inside the sandbox too; listings may look anywhere.
        const std::string inside = box.uploads.string() + "/x";
        if (ftpRequest->has_remove_dir()) ftpRequest->mutable_remove_dir()->set_path(inside);
        if (ftpRequest->has_remove_file()) ftpRequest->mutable_remove_file()->set_path(inside);
        if (ftpRequest->has_dir_create()) ftpRequest->mutable_dir_create()->set_path(box.uploads.string());
        if (ftpRequest->has_rename()) {
            ftpRequest->mutable_rename()->set_path(inside);
            ftpRequest->mutable_rename()->set_new_name(inside + "y");
        }
        ftp.handleRequest(request.request_header(), *ftpRequest);
    }
    ftp.onUncontrolled();
    return 0;
}
