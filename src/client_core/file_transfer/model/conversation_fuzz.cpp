// The file-transfer conversation as the controlled side might garble it:
// each input drives one download and one upload with a stream of
// reordered, repeated, out-of-range and unknown messages built from its
// bytes. Nothing may crash, and no file may appear outside the download's
// target folder.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "client_core/file_transfer/model/client_ft_receiving_task.h"
#include "client_core/file_transfer/model/client_ft_sender_task.h"
#include "client_core/file_transfer/model/client_ft_task_manager.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/feature/feature_flag_helper.h"

namespace {

namespace fs = std::filesystem;

// "a.txt" appears twice, which makes duplicate names in one list likelier, and "sub" can clash
// with the folder that "sub\\b.bin" needs.
const char* const kPaths[] = {"a.txt", "sub\\b.bin", "..\\escape", "\\abs", "x\\..\\..\\up", "", "c", "sub", "a.txt"};
const char* const kFolders[] = {"", "docs", "..", "a/b", "docs"};

// Reads past the end yield 0 and do not advance, so a message begun on the last byte is completed
// with zeros instead of failing.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool empty() const { return at >= size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
};

fs::path root() {
    // The static initialiser runs once per process, so all inputs share one directory tree and one
    // machine data override.
    static const fs::path made = [] {
        const fs::path base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
        std::string pattern = (base / "orvo-ft-conv-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        // atexit takes a plain function pointer, so the handler cannot capture the path and needs
        // a static. It is constructed before the handler is registered, and is therefore destroyed
        // only after the handler has run.
        static const std::string removeAtExit = pattern;
        std::atexit([] { fs::remove_all(removeAtExit); });
        fs::create_directories(fs::path(pattern) / "machine" / "ftp_metadata");
        shared::business_state::setMachineDataDirectoryOverride(fs::path(pattern) / "machine");
        fs::create_directories(fs::path(pattern) / "src" / "up" / "sub");
        std::ofstream(fs::path(pattern) / "src" / "up" / "one") << std::string(300000, 'o');
        std::ofstream(fs::path(pattern) / "src" / "up" / "sub" / "two") << "two";
        return fs::path(pattern);
    }();
    return made;
}

qz_pb::FileTransferFtpRequest makeRequest(Input& in) {
    qz_pb::FileTransferFtpRequest request;
    // Gives -1 to 4, so both a negative index and indexes past the end of a short list occur: byte
    // 0 gives -1, byte 5 gives 4.
    const int index = static_cast<int>(in.byte() % 6) - 1;
    switch (in.byte() % 5) {
        case 0:
            request.mutable_file_ask()->mutable_id()->set_file_index(index);
            request.mutable_file_ask()->set_file_size(in.byte());
            break;
        case 1:
            request.mutable_file_block()->mutable_id()->set_file_index(index);
            request.mutable_file_block()->set_block_id(in.byte() % 4);
            request.mutable_file_block()->set_data(std::string(in.byte(), 'd'));
            break;
        case 2:
            request.mutable_complete()->mutable_id()->set_file_index(index);
            request.mutable_complete()->set_error(static_cast<qz_pb::FileTransferError>(in.byte() % 13));
            break;
        case 3:
            request.mutable_dir_size_read()->set_size(in.byte());
            break;
        default:
            request.mutable_rename()->set_path("unknown here");
            break;
    }
    return request;
}

qz_pb::FileTransferFtpResponse makeResponse(Input& in) {
    qz_pb::FileTransferFtpResponse response;
    // Three quarters of byte values give code 1 at once. A multiple of 4 consumes a second byte
    // for a code from 0 to 12: bytes 8 and 15 give 2.
    const auto code = static_cast<qz_pb::FileTransferError>(in.byte() % 4 == 0 ? in.byte() % 13 : 1);
    switch (in.byte() % 5) {
        case 0: {
            auto* send = response.mutable_send_response();
            send->set_err(code);
            send->set_folder_name(kFolders[in.byte() % std::size(kFolders)]);
            qz_pb::FileList list;
            // The count is read once, in the initialiser, so a list has 0 to 4 entries; an empty
            // list is a valid case.
            for (int n = in.byte() % 5; n > 0; --n) {
                auto* file = list.add_files();
                file->set_rel_path(kPaths[in.byte() % std::size(kPaths)]);
                file->set_size(in.byte());
            }
            const auto bytes = shared::file_transfer::compressFileList(list);
            send->set_list_data(bytes.data(), bytes.size());
            break;
        }
        case 1:
            response.mutable_receive_response()->set_err(code);
            if (in.byte() % 2) response.mutable_receive_response()->add_files()->set_rel_path("one");
            break;
        case 2:
            response.mutable_file_confirm()->set_err(code);
            response.mutable_file_confirm()->set_skip(in.byte() % 3 == 0);
            // 1000000 lies past the end of both source files, the larger of which has 300000
            // bytes.
            response.mutable_file_confirm()->set_resume_point(in.byte() % 2 ? 0 : 1000000);
            break;
        case 3:
            response.mutable_block_confirm()->set_err(code);
            response.mutable_block_confirm()->set_block_id(in.byte() % 4);
            break;
        default:
            response.mutable_file_directory()->set_file_error(code);
            break;
    }
    return response;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path base = root();
    const fs::path target = base / "target";
    // Emptied for each input so that files left by an earlier run cannot change the result of this
    // one; "src" and "machine" persist.
    fs::remove_all(target);
    fs::create_directories(target);
    auto features = std::make_shared<shared::feature_flags::FeatureHelper>();
    qz_pb::FeatureFlag flags;
    flags.set_ff_file_transfer_ftp(2);
    flags.set_ff_file_transfer_ftp2(1);
    features->updatePeerFeatureFlags(flags);
    // The callback drops the work handed to it, so nothing deferred through it ever runs, and the
    // messages below drive the tasks from this thread.
    auto manager = std::make_shared<file_transfer::FileTransferTaskManager>(
        features, [](std::function<void()>, std::uint32_t) {});
    // Both senders report success and discard the message, so replies come only from the input
    // bytes.
    const auto sender = [](const qz_pb::RpcRequest&, bool) { return true; };
    const auto responder = [](const qz_pb::RpcResponse&) { return true; };
    file_transfer::TaskContext context{1000, 1000, file_transfer::Receive, sender, responder, manager};
    // The input length picks a parameter from 0 to 2 without using up a byte, and the upload below
    // gets the same value.
    auto download = std::make_shared<file_transfer::FileReceivingTask>(
        context, file_transfer::TransferTaskParams{L"/remote", target.wstring(), L"item", static_cast<int>(size % 3), 0});
    context.id = 1001;
    context.key = 1001;
    context.type = file_transfer::Send;
    auto upload = std::make_shared<file_transfer::FileSenderTask>(
        context, file_transfer::TransferTaskParams{(base / "src").wstring(), L"/remote", L"up", static_cast<int>(size % 3), 0});
    download->start();
    upload->start();
    Input in{data, size};
    // Each round consumes at least the pick byte, so the loop ends for every input.
    while (!in.empty()) {
        const std::uint8_t pick = in.byte();
        // Pick 6 pauses the download and pick 13 stops it; both cancel the upload. The loop goes
        // on, so later messages reach tasks that are already paused, stopped or canceled.
        if (pick % 7 == 6) {
            download->pause(pick % 2);
            upload->cancel(1);
        } else if (pick % 2 == 0) {
            download->onRequest(1000, makeRequest(in));
            // Pick 4 sends the download a request and then a response, pick 2 only a request. Odd
            // picks go to the upload, with the response first.
            if (pick % 4 == 0) download->onResponse(1000, makeResponse(in));
        } else {
            upload->onResponse(1001, makeResponse(in));
            upload->onRequest(1001, makeRequest(in));
        }
    }
    // The tasks hold the manager only weakly, so they are released first, while it can still be
    // locked, and everything is let go before the directory is scanned.
    download.reset();
    upload.reset();
    manager.reset();
    for (const auto& entry : fs::directory_iterator(base)) {
        const auto name = entry.path().filename();
        // Only the three directories made by this harness may sit directly in the base. A file
        // written one level above the target, such as "escape", shows up here, and the abort makes
        // the fuzzer record the input.
        if (name != "target" && name != "src" && name != "machine") std::abort();
    }
    return 0;
}
