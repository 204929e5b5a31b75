// Arbitrary bytes as a series of file-transfer requests and responses from
// a controller. Uploads are pointed at a sandbox folder; every file
// operation runs as the "nobody" user, so requests with random paths can
// change nothing that matters.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <string>

#include "server_core/business/file_transfer/file_transfer_ftp.h"
#include "shared/business/business_state/business_data_paths.h"
#include "utils/log/log.h"
#include "utils/thread_runtime/thread_runner.h"

namespace {

std::int32_t peerLevel = 0;

struct Sandbox {
    std::filesystem::path uploads;
    std::optional<uid_t> user;
};

const Sandbox& sandbox() {
    static const Sandbox box = [] {
        // Thousands of runs: the lines each request logs would dominate.
        utils::setLogLevel(utils::kLogOff);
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

// The server's main loop and file runner: every step of the handler runs on
// the loop, as in the server, while the send tasks list files on the runner.
// Like the handler they serve, they live until the process ends: destroyed
// at exit, one could be gone while the other still posts to it.
utils::thread_runtime::IThreadRunner& runner(const char* name) {
    static auto& runners = *new std::map<std::string, std::unique_ptr<utils::thread_runtime::IThreadRunner>>();
    auto& made = runners[name];
    if (!made) {
        made = utils::thread_runtime::createThreadRunner(name);
        made->start();
    }
    return *made;
}

void onThread(const char* name, const std::function<void()>& work) {
    std::promise<void> done;
    runner(name).postTask([&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

void onMainLoop(const std::function<void()>& work) { onThread("main loop", work); }

// Lets the file listings a run started, and the answers they post back to
// the loop, finish before the next run (or the exit) begins.
void settle() {
    for (const char* name : {"file thread", "main loop", "file thread", "main loop"}) onThread(name, [] {});
}

// One handler for all runs, as in the server: each run is a new controller.
file_transfer::FileTransferFTP& handler() {
    static file_transfer::FileTransferFTP* ftp = [] {
        const Sandbox& box = sandbox();
        file_transfer::FileTransferDependencies deps;
        deps.mainLoop = &runner("main loop");
        deps.fileRunner = &runner("file thread");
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

// Reads the input as a small program of controller requests, so that the
// edges of the task conversation (strategies above 4, file indexes 0 or past
// the list, resume points past the end, blocks out of order) come up often;
// opcode 7 hands the next bytes (a two-byte length, low byte first, and
// that many bytes) to the protobuf parser as they are.
class Script {
public:
    Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return offset_ >= size_; }
    std::uint8_t byte() { return offset_ < size_ ? data_[offset_++] : 0; }
    std::string bytes(std::size_t count) {
        count = std::min(count, size_ - std::min(offset_, size_));
        std::string text(reinterpret_cast<const char*>(data_ + offset_), count);
        offset_ += count;
        return text;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

qz_pb::TaskId taskId(Script& script) {
    qz_pb::TaskId id;
    id.set_task_id(script.byte() % 3);
    id.set_file_index(static_cast<std::int8_t>(script.byte()) % 6);
    return id;
}

qz_pb::FileTransferFtpRequest nextRequest(Script& script, const Sandbox& box) {
    qz_pb::FileTransferFtpRequest request;
    switch (script.byte() % 8) {
        case 0: {
            auto* receive = request.mutable_receive_request();
            *receive->mutable_id() = taskId(script);
            receive->set_path(":/Default");
            receive->set_file_op_strategy(static_cast<qz_pb::FileOperationStrategy>(script.byte() % 7));
            receive->set_folder_name(script.bytes(script.byte() % 4));
            receive->set_task_unique_id(script.bytes(script.byte() % 6));
            for (int i = script.byte() % 4; i > 0; --i) {
                qz_pb::FileInfo* info = receive->add_files();
                info->set_rel_path(script.bytes(script.byte() % 6));
                info->set_size(script.byte());
            }
            break;
        }
        case 1: {
            auto* ask = request.mutable_file_ask();
            *ask->mutable_id() = taskId(script);
            ask->set_file_size(script.byte());
            ask->set_last_modified(script.byte() % 2);
            break;
        }
        case 2: {
            auto* block = request.mutable_file_block();
            *block->mutable_id() = taskId(script);
            block->set_block_id(static_cast<std::int8_t>(script.byte()));
            block->set_data(script.bytes(script.byte() % 64));
            break;
        }
        case 3: {
            auto* complete = request.mutable_complete();
            *complete->mutable_id() = taskId(script);
            complete->set_error(static_cast<qz_pb::FileTransferError>(script.byte() % 13));
            break;
        }
        case 4: {
            auto* send = request.mutable_send_request();
            *send->mutable_id() = taskId(script);
            send->set_path(box.uploads.string() + "/" + script.bytes(script.byte() % 4));
            break;
        }
        case 5:
            request.mutable_read_dir()->set_path(script.byte() % 2 ? ":/" : box.uploads.string());
            break;
        case 6:
            request.mutable_clear_send_temp()->set_task_unique_id(script.bytes(script.byte() % 6));
            break;
        default: {
            // Up to 64 KiB: room for a list that inflates to the reader's
            // bounds (the seeds hold such lists and existence checks).
            qz_pb::RpcRequest raw;
            const std::size_t length = script.byte();
            const std::string body = script.bytes(length | std::size_t{script.byte()} << 8);
            if (raw.ParseFromString(body)) request = raw.file_transfer_ftp_request();
            // Changes stay inside the sandbox; listings may look anywhere.
            const std::string inside = box.uploads.string() + "/x";
            if (request.has_receive_request()) request.mutable_receive_request()->set_path(":/Default");
            if (request.has_remove_dir()) request.mutable_remove_dir()->set_path(inside);
            if (request.has_remove_file()) request.mutable_remove_file()->set_path(inside);
            if (request.has_dir_create()) request.mutable_dir_create()->set_path(box.uploads.string());
            if (request.has_send_request()) request.mutable_send_request()->set_path(inside);
            if (request.has_rename()) {
                request.mutable_rename()->set_path(inside);
                request.mutable_rename()->set_new_name(inside + "y");
            }
        }
    }
    return request;
}

// The controller's answers to a download: confirms with any skip, error and
// resume point, and block confirmations.
qz_pb::FileTransferFtpResponse nextResponse(Script& script) {
    qz_pb::FileTransferFtpResponse response;
    if (script.byte() % 2) {
        auto* confirm = response.mutable_file_confirm();
        *confirm->mutable_id() = taskId(script);
        confirm->set_skip(script.byte() % 2);
        confirm->set_err(static_cast<qz_pb::FileTransferError>(script.byte() % 13));
        confirm->set_resume_point(script.byte() * 16);
    } else {
        auto* confirm = response.mutable_block_confirm();
        *confirm->mutable_id() = taskId(script);
        confirm->set_block_id(static_cast<std::int8_t>(script.byte()));
        confirm->set_err(static_cast<qz_pb::FileTransferError>(script.byte() % 13));
    }
    return response;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Sandbox& box = sandbox();
    peerLevel = static_cast<std::int32_t>(size % 3);
    file_transfer::FileTransferFTP& ftp = handler();
    onMainLoop([&] { ftp.onControlled(); });
    Script script(data, size);
    // A conversation of a few dozen messages reaches every state of a task;
    // longer inputs would only repeat them.
    for (int step = 0; step < 48 && !script.done(); ++step) {
        qz_pb::RequestHeader header;
        header.set_request_id(script.byte());
        if (script.byte() % 4 == 0) {
            const qz_pb::FileTransferFtpResponse response = nextResponse(script);
            onMainLoop([&] { ftp.handleResponse({}, response); });
        } else {
            const qz_pb::FileTransferFtpRequest request = nextRequest(script, box);
            onMainLoop([&] { ftp.handleRequest(header, request); });
        }
    }
    // The lists read on the file runner are handed back to the loop before
    // the controller goes, so that they reach the bound of the live tasks.
    settle();
    onMainLoop([&] { ftp.onUncontrolled(); });
    settle();
    // Each run starts from an empty sandbox; listings of what earlier runs
    // left would slow every later run down.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(box.uploads, error)) {
        std::filesystem::remove_all(entry.path(), error);
    }
    return 0;
}
