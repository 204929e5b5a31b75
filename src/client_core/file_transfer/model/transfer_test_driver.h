#pragma once

// For the download and upload tests: a scripted controlled side that asks,
// sends blocks and completes by hand, and a receiver in a copy of the test
// program that a test kills with SIGKILL at a point of its choosing.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "client_core/file_transfer/model/file_transfer_test_fixture.h"
#include "utils/string/string_utils.h"

namespace file_transfer::testing {

namespace fs = std::filesystem;
using Request = qz_pb::FileTransferFtpRequest;
using Response = qz_pb::FileTransferFtpResponse;

inline std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline qz_pb::FileInfo info(const std::string& relPath, std::uint64_t size, std::uint64_t mtime = 1700000000) {
    qz_pb::FileInfo file;
    file.set_rel_path(relPath);
    file.set_size(size);
    file.set_modified_time(mtime);
    return file;
}

inline std::vector<std::string> listOf(const std::string& bytes) {
    const qz_pb::FileList list =
        shared::file_transfer::decompressFileList(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    std::vector<std::string> names;
    for (const auto& file : list.files()) names.push_back(file.rel_path());
    return names;
}

class TransferTest : public EngineFixture {
protected:
    fs::path target() const { return filesRoot_.value_or(files_.path()) / "target"; }

    struct Download {
        std::uint64_t key = 0;
        std::int64_t rid = 0;
        qz_pb::FileTransferSendRequest request;
    };

    // Creates the download and waits for its send_request; answers it with
    // `files` unless the answer is left to the test.
    Download startDownload(const std::wstring& name, FileTransferOverwriteAction action,
                           const std::vector<qz_pb::FileInfo>& files, const std::string& folderName,
                           std::uint64_t resumeKey = 0, bool answer = true) {
        fs::create_directories(target());
        Download d;
        d.key = manager_->createReceiveTask(L"/remote", target().wstring(), name, static_cast<int>(action), resumeKey);
        auto send = wire_.nextRequest(Request::kSendRequest);
        EXPECT_TRUE(send);
        if (!send) return d;
        d.rid = send->request.request_header().request_id();
        d.request = send->ftpRequest().send_request();
        if (answer) answerSend(d, files, folderName);
        return d;
    }
    void answerSend(const Download& d, const std::vector<qz_pb::FileInfo>& files, const std::string& folderName) {
        qz_pb::FileList list;
        for (const auto& file : files) *list.add_files() = file;
        const auto bytes = shared::file_transfer::compressFileList(list);
        Response response;
        response.mutable_send_response()->set_err(qz_pb::FT_SUCCEEDED);
        response.mutable_send_response()->set_folder_name(folderName);
        response.mutable_send_response()->set_list_data(bytes.data(), bytes.size());
        dispatch(response, d.rid);
    }
    qz_pb::FileTransferConfirm ask(std::int64_t rid, int index, std::uint64_t size, std::uint64_t mtime = 1700000000) {
        Request request;
        request.mutable_file_ask()->mutable_id()->set_task_id(static_cast<int>(rid));
        request.mutable_file_ask()->mutable_id()->set_file_index(index);
        request.mutable_file_ask()->set_file_size(size);
        request.mutable_file_ask()->set_last_modified(mtime);
        dispatch(request, rid);
        auto confirm = wire_.nextResponse(Response::kFileConfirm);
        EXPECT_TRUE(confirm);
        return confirm ? confirm->ftpResponse().file_confirm() : qz_pb::FileTransferConfirm{};
    }
    qz_pb::FileTransferBlockConfirm block(std::int64_t rid, int index, int blockId, const std::string& data) {
        Request request;
        request.mutable_file_block()->mutable_id()->set_task_id(static_cast<int>(rid));
        request.mutable_file_block()->mutable_id()->set_file_index(index);
        request.mutable_file_block()->set_block_id(blockId);
        request.mutable_file_block()->set_data(data);
        dispatch(request, rid);
        auto confirm = wire_.nextResponse(Response::kBlockConfirm);
        EXPECT_TRUE(confirm);
        return confirm ? confirm->ftpResponse().block_confirm() : qz_pb::FileTransferBlockConfirm{};
    }
    void complete(std::int64_t rid, int index, qz_pb::FileTransferError code = qz_pb::FT_SUCCEEDED) {
        Request request;
        request.mutable_complete()->mutable_id()->set_task_id(static_cast<int>(rid));
        request.mutable_complete()->mutable_id()->set_file_index(index);
        request.mutable_complete()->set_error(code);
        dispatch(request, rid);
        EXPECT_TRUE(wire_.nextResponse(Response::kResult));
    }
    // Ask, one block and the per-file complete of a small file.
    void deliver(std::int64_t rid, int index, const std::string& data) {
        const auto confirm = ask(rid, index, data.size());
        ASSERT_FALSE(confirm.skip()) << confirm.err();
        if (!data.empty()) { EXPECT_EQ(block(rid, index, 1, data).err(), qz_pb::FT_SUCCEEDED); }
        complete(rid, index);
    }

    // A fresh control runner and manager; once `frozen` is set, posted jobs
    // are dropped.
    void startEngine(const std::atomic<bool>* frozen = nullptr) {
        control_ = utils::thread_runtime::createThreadRunner("ft control");
        control_->start();
        manager_ = std::make_shared<FileTransferTaskManager>(
            features_, [runner = control_.get(), frozen](std::function<void()> job, std::uint32_t delayMs) {
                if (frozen != nullptr && *frozen) return;
                if (delayMs == 0) {
                    runner->postTask(std::move(job));
                } else {
                    runner->postDelayedTask(std::move(job), std::chrono::milliseconds(delayMs));
                }
            });
        manager_->requestSender = wire_.requestSender();
        manager_->responseSender = wire_.responseSender();
        recorder_.attach(*manager_);
    }

    // A receiver to kill runs in a fresh copy of this program: a fork that
    // does not exec would inherit process-wide locks (the timer
    // scheduler's, the pool's) held by threads it does not have. The copy
    // runs the same test with `kReceiverFolders` set (and `kReceiverCase`
    // for a test of several cases), works in this fixture's folders and
    // reports the task key on descriptor `kReadyFd` once it reached the
    // point at which it is to die.
    static constexpr const char* kReceiverFolders = "ORVO_FT_TEST_RECEIVER_FOLDERS";
    static constexpr const char* kReceiverCase = "ORVO_FT_TEST_RECEIVER_CASE";
    static constexpr int kReadyFd = 3;

    // The case the copy is to run, or -1 in the test itself.
    static int receiverCase() {
        const char* value = std::getenv(kReceiverCase);
        return std::getenv(kReceiverFolders) == nullptr ? -1 : (value == nullptr ? 0 : std::atoi(value));
    }

    // Spawns the copy for `caseIndex`, waits until it reached its point,
    // kills it with SIGKILL; the task key it reported, 0 when it never got
    // there.
    std::uint64_t killReceiverAtItsPoint(int caseIndex = 0) const {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) return 0;
        const pid_t receiver = spawnReceiver(ready[1], caseIndex);
        ::close(ready[1]);
        std::uint64_t key = 0;
        if (receiver > 0) {
            pollfd readable{ready[0], POLLIN, 0};
            if (::poll(&readable, 1, 60000) != 1 ||
                ::read(ready[0], &key, sizeof key) != static_cast<ssize_t>(sizeof key)) {
                key = 0;
            }
            ::kill(receiver, SIGKILL);
            ::waitpid(receiver, nullptr, 0);
        }
        ::close(ready[0]);
        return key;
    }

    // In the copy: points the engine at the spawner's folders. Once
    // `frozen_` is set, jobs posted to the control thread are dropped; a
    // response that `stop` matches is never handed over: the copy reports
    // the key set in `killKey_` instead and waits to be killed.
    void becomeReceiver(std::function<bool(const qz_pb::FileTransferFtpResponse&)> stop = {}) {
        const std::string folders = std::getenv(kReceiverFolders);
        const auto split = folders.find('\n');
        const fs::path machine = folders.substr(0, split);
        filesRoot_ = folders.substr(split + 1);
        // This copy's own temporary folders go now: it never runs its destructors.
        fs::remove_all(machine_.path());
        fs::remove_all(files_.path());
        manager_.reset();
        control_->requestStopAfterDraining(5s);
        control_->join();
        shared::business_state::setMachineDataDirectoryOverride(machine);
        startEngine(&frozen_);
        if (!stop) return;
        manager_->responseSender = [forward = manager_->responseSender, stop](const qz_pb::RpcResponse& response) {
            if (stop(response.file_transfer_ftp_response())) reportAndWait(killKey_);
            return forward(response);
        };
    }
    [[noreturn]] static void reportAndWait(std::uint64_t key) {
        if (::write(kReadyFd, &key, sizeof key) != static_cast<ssize_t>(sizeof key)) _exit(1);
        for (;;) ::pause();
    }
    // The download "two" (files "a", of kFirstFileContents[which], and "b"
    // of one byte) whose receiver is killed right after "a"'s complete, with
    // nothing posted to the control thread running after it: "a" has its
    // final name, and the record on disk still names it. The download's
    // key, or 0.
    static constexpr const char* kFirstFileContents[] = {"x", ""};
    std::uint64_t killedBetweenAFilesRenameAndTheRecordsSave(int which = 0) {
        if (const int copy = receiverCase(); copy >= 0) {
            becomeReceiver();
            const std::string a = kFirstFileContents[copy];
            const Download d = startDownload(L"two", FileTransferOverwriteAction::KeepBoth,
                                             {info("a", a.size()), info("b", 1)}, "two");
            ask(d.rid, 1, a.size());
            if (!a.empty()) block(d.rid, 1, 1, a);
            frozen_ = true;
            complete(d.rid, 1);
            reportAndWait(d.key);
        }
        return killReceiverAtItsPoint(which);
    }
    static inline std::atomic<bool> frozen_{false};
    static inline std::atomic<std::uint64_t> killKey_{0};

    std::optional<fs::path> filesRoot_;

private:
    pid_t spawnReceiver(int ready, int caseIndex) const {
        // Everything the child needs is made before the fork: between fork
        // and exec it only calls what is safe there.
        const std::string folders =
            std::string(kReceiverFolders) + "=" + machine_.path().string() + "\n" + files_.path().string();
        const std::string which = std::string(kReceiverCase) + "=" + std::to_string(caseIndex);
        const std::string filter = std::string("--gtest_filter=") +
                                   ::testing::UnitTest::GetInstance()->current_test_suite()->name() + "." +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::vector<char*> environment{const_cast<char*>(folders.c_str()), const_cast<char*>(which.c_str())};
        for (char** entry = environ; *entry != nullptr; ++entry) environment.push_back(*entry);
        environment.push_back(nullptr);
        const pid_t pid = fork();
        if (pid != 0) return pid;
        if (ready == kReadyFd ? ::fcntl(ready, F_SETFD, 0) < 0 : ::dup2(ready, kReadyFd) < 0) _exit(1);
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
        }
        ::execle("/proc/self/exe", "receiver", filter.c_str(), static_cast<char*>(nullptr), environment.data());
        _exit(127);
    }
};

}  // namespace file_transfer::testing
