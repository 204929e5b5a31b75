// Every reader of a peer's file-transfer lists, fed its worst input of at
// most 1 MB and an ordinary input of about the same size, each in a child of
// its own (tests/support/outside_input_bench.h): on the controlled side the
// browsing handler itself, as the server's main loop calls it, with its file
// access as the desktop user (a test user of its own as root); on the
// controller the list reader as the download and listing tasks use it, into
// records like theirs (the controller's own types share names with the
// server's and cannot be linked beside them). The worst inputs are the small streams that inflate to
// millions of entries, and the lists at the reader's bounds, the most a
// small input can still make it keep.
//
//   orvo_ft_outside_input_bench

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>

#include "server_core/business/file_transfer/file_transfer_ftp.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/file_transfer/ftp_list_reader.h"
#include "shared/business/file_transfer/ftp_list_test_bytes.h"
#include "shared/protocols/qz_pb/transfer_limits.h"
#include "tests/support/outside_input_bench.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"
#include "utils/string/compression_zlib.h"
#include "utils/string/string_utils.h"
#include "utils/thread_runtime/thread_runner.h"

namespace {

namespace fs = std::filesystem;
namespace tb = shared::file_transfer::test_bytes;

std::optional<uid_t> g_user;
fs::path g_incoming;
fs::path g_outgoing;  // a folder holding the file "a"

// The browsing handler of a server whose controller asks for lists; made
// in the child before its mark, so its threads are not the reader's cost.
struct Server {
    std::unique_ptr<utils::thread_runtime::IThreadRunner> mainLoop =
        utils::thread_runtime::createThreadRunner("main loop");
    std::unique_ptr<utils::thread_runtime::IThreadRunner> fileRunner =
        utils::thread_runtime::createThreadRunner("file thread");
    std::unique_ptr<file_transfer::FileTransferFTP> ftp;
    std::mutex mutex;
    std::condition_variable answered;
    int answers = 0;

    Server() {
        mainLoop->start();
        fileRunner->start();
        file_transfer::FileTransferDependencies deps;
        deps.mainLoop = mainLoop.get();
        deps.fileRunner = fileRunner.get();
        deps.peerFtpLevel = [] { return 2; };
        deps.peerFtp2Level = [] { return 1; };
        deps.receiveDirectory = [] { return g_incoming.wstring(); };
        file_transfer::prepareFileAccessForUser(deps, g_user, {});
        // Each thread's first operation starts its user thread: not a reader's cost.
        deps.runFileOperation([] {});
        std::promise<void> warmed;
        fileRunner->postTask([&] {
            deps.runFileOperation([] {});
            warmed.set_value();
        });
        warmed.get_future().wait();
        ftp = std::make_unique<file_transfer::FileTransferFTP>(deps);
        ftp->requestSender = [](const qz_pb::RpcRequest&, bool) { return true; };
        ftp->responseSender = [this](const qz_pb::RpcResponse&) {
            std::lock_guard lock(mutex);
            ++answers;
            answered.notify_all();
            return true;
        };
        ftp->onControlled();
    }

    // As the main loop hands a request on; returns when it is answered (an
    // upload's answer after its lookup on the file runner, a download's
    // after its listing there), or at once, when only the main loop's share
    // is timed.
    void handle(const qz_pb::FileTransferFtpRequest& request, bool waitForAnswer = true) {
        std::unique_lock lock(mutex);
        const int before = answers;
        lock.unlock();
        qz_pb::RequestHeader header;
        header.set_request_id(1);
        ftp->handleRequest(header, request);
        if (!waitForAnswer) return;
        lock.lock();
        answered.wait(lock, [&] { return answers > before; });
        ftp->onUncontrolled();
        ftp->onControlled();
    }
};

Server& server() {
    static Server instance;
    return instance;
}

// A list's bytes, with the server made before the mark.
std::function<std::string()> forServer(std::function<std::string()> make) {
    return [make = std::move(make)] {
        server();
        return make();
    };
}

qz_pb::FileTransferFtpRequest upload(const std::string& listData) {
    qz_pb::FileTransferFtpRequest request;
    auto* receive = request.mutable_receive_request();
    receive->mutable_id()->set_task_id(1);
    receive->mutable_id()->set_file_index(-1);
    receive->set_path(":/Default");
    receive->set_file_op_strategy(qz_pb::FOS_DUPLICATE);
    receive->set_task_unique_id("0f6c2a44-7d1e-4b3a-9c55-2e8d7b1f0a21");
    receive->set_list_data(listData);
    return request;
}

// The resumed download of g_outgoing: each listed file is looked at there.
qz_pb::FileTransferFtpRequest resumedDownload(const std::string& listData) {
    qz_pb::FileTransferFtpRequest request;
    auto* send = request.mutable_send_request();
    send->mutable_id()->set_task_id(2);
    send->mutable_id()->set_file_index(-1);
    std::string path = g_outgoing.string();
    std::replace(path.begin(), path.end(), '/', '\\');
    send->set_path(path);
    send->set_list_data(listData);
    return request;
}

// The files of a photo library: "Photos/2024/03/IMG_0001.jpg" and on, with
// sizes and times, as many as fill about `compressedBytes` compressed.
std::string photoList(std::size_t compressedBytes, bool listing) {
    auto build = [listing](std::size_t files) {
        qz_pb::FileList list;
        qz_pb::DirectoryData directory;
        for (std::size_t i = 0; i < files; ++i) {
            const std::string name = "Photos/" + std::to_string(2015 + i / 40000) + "/" +
                                     std::to_string(1 + i / 3000 % 12) + "/IMG_" + std::to_string(10000 + i) + ".jpg";
            const std::uint64_t size = 1'500'000 + (i * 7919) % 3'000'000;
            const std::uint64_t time = 1'600'000'000 + i * 97;
            if (listing) {
                qz_pb::FileEntry* entry = directory.add_entries();
                entry->set_entry_type(qz_pb::FT_File);
                entry->set_name(name.substr(name.rfind('/') + 1));
                entry->set_full_path("\\home\\user\\" + name);
                entry->set_size(size);
                entry->set_modified_time(time);
            } else {
                qz_pb::FileInfo* file = list.add_files();
                file->set_rel_path(name);
                file->set_size(size);
                file->set_modified_time(time);
            }
        }
        const std::vector<std::uint8_t> bytes =
            utils::string::zlibCompress(listing ? directory.SerializeAsString() : list.SerializeAsString());
        return std::string(bytes.begin(), bytes.end());
    };
    std::size_t low = 1;
    std::size_t high = 1;
    while (build(high).size() < compressedBytes) high *= 2;
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (build(middle).size() < compressedBytes) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return build(low);
}

std::size_t sizeOf(const std::string& bytes) { return bytes.size(); }

// The controller's download list, kept as the receiving task keeps it.
void readDownloadList(const std::string& bytes) {
    std::vector<qz_pb::FileInfo> files;
    shared::file_transfer::readFileList(
        bytes, [&](std::size_t count) { files.reserve(count); },
        [&](qz_pb::FileInfo& file) { files.push_back(std::move(file)); });
}

// The controller's record of a listing entry (its DirInfoEntry).
struct ListingEntry {
    std::int32_t type = 0;
    std::wstring name;
    std::uint64_t size = 0;
    std::uint64_t modifiedTime = 0;
    std::wstring fullPath;
    std::wstring iconType;
};

// A folder's listing, kept as the listing task hands it to the window.
void readListing(const std::string& bytes) {
    std::vector<ListingEntry> entries;
    shared::file_transfer::readDirectoryListing(
        bytes, [&](std::size_t count) { entries.reserve(count); },
        [&](qz_pb::FileEntry& entry) {
            entries.push_back({entry.entry_type(), utils::string::utf8ToWide(entry.name()), entry.size(),
                               entry.modified_time(), utils::string::utf8ToWide(entry.full_path()),
                               utils::string::utf8ToWide(entry.icon_type())});
        });
}

std::vector<orvo_bench::OutsideInputCase> cases() {
    const std::size_t bound = qz_pb::kFileTransferMaxListEntries;
    const std::string atBound = tb::zlibOfEntries(bound, "a");
    const std::size_t atBoundBytes = sizeOf(atBound);
    auto serverRead = [](qz_pb::FileTransferFtpRequest (*wrap)(const std::string&), bool waitForAnswer = true) {
        return [wrap, waitForAnswer](const std::string& bytes) { server().handle(wrap(bytes), waitForAnswer); };
    };
    // Within both list bounds (32 MiB inflated): names of 60 components.
    std::string deepName = "a";
    for (int i = 1; i < 60; ++i) deepName += "\\a";
    const std::string deepNames = tb::zlibOfEntries(270'000, deepName);
    const std::size_t deepNamesBytes = sizeOf(deepNames);
    std::vector<orvo_bench::OutsideInputCase> all = {
        {"ft.upload_list_deep_names",
         {"270000 names of 60 components", forServer([deepNames] { return deepNames; })},
         {"a photo library of the same size", forServer([deepNamesBytes] { return photoList(deepNamesBytes, false); })},
         serverRead(upload)},
        {"ft.download_list_deep_names",
         {"270000 names of 60 components", forServer([deepNames] { return deepNames; })},
         {"a photo library of the same size", forServer([deepNamesBytes] { return photoList(deepNamesBytes, false); })},
         serverRead(resumedDownload)},
        {"ft.upload_list",
         {"16000000 empty entries", forServer([] { return tb::zlibOfEntries(16'000'000); })},
         {"a photo library of the same size", forServer([] { return photoList(31'000, false); })},
         serverRead(upload)},
        {"ft.upload_list_at_bound",
         {std::to_string(bound) + " names of one letter", forServer([atBound] { return atBound; })},
         {"a photo library of the same size", forServer([atBoundBytes] { return photoList(atBoundBytes, false); })},
         serverRead(upload)},
        {"ft.upload_list_at_bound.main_loop",
         {std::to_string(bound) + " names of one letter", forServer([atBound] { return atBound; })},
         {"a photo library of the same size", forServer([atBoundBytes] { return photoList(atBoundBytes, false); })},
         serverRead(upload, false)},
        {"ft.download_list",
         {"4000000 names of one letter", forServer([] { return tb::zlibOfEntries(4'000'000, "a"); })},
         {"a photo library of the same size", forServer([] { return photoList(29'000, false); })},
         serverRead(resumedDownload)},
        {"ft.download_list_at_bound",
         {std::to_string(bound) + " names of one letter", forServer([atBound] { return atBound; })},
         {"a photo library of the same size", forServer([atBoundBytes] { return photoList(atBoundBytes, false); })},
         serverRead(resumedDownload)},
        {"ft.download_list_at_bound.main_loop",
         {std::to_string(bound) + " names of one letter", forServer([atBound] { return atBound; })},
         {"a photo library of the same size", forServer([atBoundBytes] { return photoList(atBoundBytes, false); })},
         serverRead(resumedDownload, false)},
        {"ft.file_exist",
         {"150000 names", forServer([] {
              qz_pb::FileTransferFtpRequest request;
              request.mutable_file_exist()->set_path("\\tmp");
              for (int i = 0; i < 150000; ++i) request.mutable_file_exist()->add_names(std::to_string(i));
              return request.SerializeAsString();
          })},
         {std::to_string(file_transfer::kMaxExistNames) + " names of 90 letters", forServer([] {
              qz_pb::FileTransferFtpRequest request;
              request.mutable_file_exist()->set_path("\\tmp");
              for (std::size_t i = 0; i < file_transfer::kMaxExistNames; ++i) {
                  request.mutable_file_exist()->add_names(std::string(80, 'n') + std::to_string(1'000'000'000 + i));
              }
              return request.SerializeAsString();
          })},
         [](const std::string& bytes) {
             qz_pb::FileTransferFtpRequest request;
             request.ParseFromString(bytes);
             server().handle(request);
         }},
        {"ft.controller_download_list",
         {"16000000 empty entries", [] { return tb::zlibOfEntries(16'000'000); }},
         {"a photo library of the same size", [] { return photoList(31'000, false); }},
         readDownloadList},
        {"ft.controller_download_list_at_bound",
         {std::to_string(bound) + " names of one letter", [atBound] { return atBound; }},
         {"a photo library of the same size", [atBoundBytes] { return photoList(atBoundBytes, false); }},
         readDownloadList},
        {"ft.folder_listing",
         {"16000000 empty entries", [] { return tb::zlibOfEntries(16'000'000, {}, tb::kFileEntryNameField); }},
         {"a folder of photos of the same size", [] { return photoList(31'000, true); }},
         readListing},
        {"ft.folder_listing_at_bound",
         {std::to_string(bound) + " names of one letter",
          [] { return tb::zlibOfEntries(qz_pb::kFileTransferMaxListEntries, "a", tb::kFileEntryNameField); }},
         {"a folder of photos of the same size", [atBoundBytes] { return photoList(atBoundBytes, true); }},
         readListing},
    };
    return all;
}

}  // namespace

int main() {
    orvo_test::TempDir root("orvo-ft-input-bench-");
    g_user = geteuid() == 0 ? orvo_test::ensureTestUser("orvoftbench") : std::optional<uid_t>(geteuid());
    if (!g_user) return 1;
    const fs::path machine = root.path() / "machine";
    fs::create_directories(machine / "ftp_metadata");
    fs::permissions(machine / "ftp_metadata", fs::perms::all | fs::perms::sticky_bit);
    shared::business_state::setMachineDataDirectoryOverride(machine);
    g_incoming = root.path() / "incoming";
    fs::create_directory(g_incoming);
    g_outgoing = root.path() / "outgoing";
    fs::create_directory(g_outgoing);
    std::ofstream(g_outgoing / "a") << "a";
    fs::permissions(root.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    if (geteuid() == 0) {
        const passwd* entry = getpwuid(*g_user);
        for (const fs::path& owned : {g_incoming, g_outgoing, g_outgoing / "a"}) {
            if (entry == nullptr || chown(owned.c_str(), entry->pw_uid, entry->pw_gid) != 0) return 1;
        }
    }
    return orvo_bench::runOutsideInputCases(cases());
}
