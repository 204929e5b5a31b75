/*
 * Runs a real file-transfer handler against real files while the test plays the controller. SetUp
 * prepares folders, loop and file runner; connect then builds the handler and plugs in the
 * recording senders, so it must come before request or respond. Those two call the handler
 * directly on the test thread, but work posted back to the main loop runs only while runUntil
 * pumps it. Afterwards the test reads what the controller and the result reports collected, both
 * guarded by mutexes. TearDown takes the handler down before the threads it points at.
 */
#pragma once

// What the file-transfer tests share: a private machine data folder, a
// desktop user with a home of its own, the main loop on the test thread, a
// server file runner, and a controller that records every message the
// browsing handler and its tasks send.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "server_core/business/file_transfer/file_transfer_ftp.h"
#include "shared/business/business_state/business_data_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"
#include "tests/support/wait_for.h"
#include "utils/system/process_utils.h"
#include "utils/thread_runtime/loop_runner.h"
#include "utils/thread_runtime/thread_runner.h"

namespace file_transfer::testing {

namespace fs = std::filesystem;

// A local user of this test's own with a home of its own.
inline std::optional<uid_t> ensureDesktopUser() {
    // Without root no other account can be set up, so the tests run as the calling user and
    // ownership changes become changes to oneself.
    if (geteuid() != 0) return geteuid();
    // Static, so one home serves all tests of the process and stays in place between them.
    static const orvo_test::TempDir home{"orvo-ft-user-home-"};
    const auto uid = orvo_test::ensureTestUser("orvoftuser", home.path());
    const passwd* entry = uid ? getpwuid(*uid) : nullptr;
    if (entry == nullptr) return std::nullopt;
    chmod(home.path().c_str(), 0755);
    if (chown(home.path().c_str(), entry->pw_uid, entry->pw_gid) != 0) return std::nullopt;
    return entry->pw_uid;
}

inline std::string readAll(const fs::path& path) { return orvo_test::readFile(path); }

// Records the controller's side of the conversation.
class RecordingController {
public:
    // The returned function keeps a pointer to this object, so the controller must outlive the
    // handler that holds it.
    RequestSender requestSender() {
        return [this](const qz_pb::RpcRequest& request, bool preferFileChannel) {
            std::lock_guard lock(mutex_);
            // Only file-channel sends are counted, and the count is raised before the comparison.
            // It is therefore at least 1 here, and a refuseFileChannelSend of 0 matches none. With
            // 3, the first two sends pass and the third fails.
            const bool refusedAt = preferFileChannel && ++fileChannelSends == refuseFileChannelSend;
            if ((refuseFileChannel > 0 || refusedAt) && preferFileChannel) {
                // A send refused by its number does not use up the other allowance. With
                // refuseFileChannel 2 and refuseFileChannelSend 1, sends 1, 2 and 3 fail and the
                // fourth passes. Refused requests are not recorded, unlike refused responses.
                if (!refusedAt) --refuseFileChannel;
                ++refusedBlocks;
                return false;
            }
            requests_.push_back(request);
            fileChannel_.push_back(preferFileChannel);
            return true;
        };
    }
    ResponseSender responseSender() {
        return [this](const qz_pb::RpcResponse& response) {
            std::lock_guard lock(mutex_);
            responses_.push_back(response);
            if (refuseResponses == 0) return true;
            --refuseResponses;
            return false;
        };
    }
    std::vector<qz_pb::RpcRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<qz_pb::RpcResponse> responses() const {
        std::lock_guard lock(mutex_);
        return responses_;
    }
    // Takes the messages recorded so far.
    std::vector<qz_pb::RpcRequest> takeRequests() {
        std::lock_guard lock(mutex_);
        // Swapping in an empty list under the lock means a message sent meanwhile lands in the
        // next take and is not lost.
        return std::exchange(requests_, {});
    }
    std::vector<qz_pb::RpcResponse> takeResponses() {
        std::lock_guard lock(mutex_);
        return std::exchange(responses_, {});
    }
    int refuseFileChannel = 0;  // the next N file-channel sends fail
    int refuseResponses = 0;  // the next N responses are recorded, then reported as not sent
    int refuseFileChannelSend = 0;  // the file-channel send of this number (from 1) fails
    int fileChannelSends = 0;
    int refusedBlocks = 0;

private:
    mutable std::mutex mutex_;
    std::vector<qz_pb::RpcRequest> requests_;
    std::vector<bool> fileChannel_;
    std::vector<qz_pb::RpcResponse> responses_;
};

class TransferFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const auto uid = ensureDesktopUser();
        // A failed assertion leaves SetUp here with the loop and runner still null; TearDown runs
        // all the same and has to cope with that.
        ASSERT_TRUE(uid) << "no desktop user";
        uid_ = *uid;
        gid_ = getpwuid(uid_)->pw_gid;
        chmod(root_.path().c_str(), 0755);
        machine_ = root_.path() / "machine";
        fs::create_directories(machine_ / "ftp_metadata");
        // Set with chmod because the mode of a newly created folder is cut by the umask. Any user
        // may create files here, but the sticky bit keeps users from removing each other's.
        chmod((machine_ / "ftp_metadata").c_str(), 01777);
        shared::business_state::setMachineDataDirectoryOverride(machine_);
        work_ = root_.path() / "work";
        fs::create_directory(work_);
        giveToUser(work_);
        if (geteuid() == 0) {
            runtimeVariable_.emplace("XDG_RUNTIME_DIR", orvo_test::ensureUserRuntimeDirectory(uid_).string());
        }
        loop_ = utils::thread_runtime::createLoopRunner();
        loop_->bind();
        fileRunner_ = utils::thread_runtime::createThreadRunner("file thread");
        fileRunner_->start();
    }
    void TearDown() override {
        // The handler holds raw pointers to the runner and the loop, and its report callback uses
        // a mutex and list declared after it, so it has to go before all of them. The runner
        // follows, while the loop its tasks may post to still exists.
        ftp_.reset();
        fileRunner_.reset();
        if (loop_) loop_->unbind();
        runtimeVariable_.reset();
        shared::business_state::setMachineDataDirectoryOverride({});
    }

    FileTransferDependencies makeDeps(std::int32_t ftpLevel = 1, std::int32_t ftp2Level = 1) {
        FileTransferDependencies deps;
        deps.mainLoop = loop_.get();
        deps.fileRunner = fileRunner_.get();
        // Read at each call, so a test can change the folder after connect; the two levels below
        // are fixed when the dependencies are made.
        deps.receiveDirectory = [this] { return receiveDirectory_; };
        deps.peerFtpLevel = [ftpLevel] { return ftpLevel; };
        deps.peerFtp2Level = [ftp2Level] { return ftp2Level; };
        deps.reportResult = [this](const FileTransferResult& result) {
            std::lock_guard lock(reportMutex_);
            reports_.push_back(result);
        };
        prepareFileAccessForUser(deps, uid_, {});
        // Runs last, so a test's hook can replace anything set above, the file access included.
        if (adjustDeps_) adjustDeps_(deps);
        return deps;
    }
    // The browsing handler with a connected controller.
    FileTransferFTP& connect(std::int32_t ftpLevel = 1, std::int32_t ftp2Level = 1) {
        ftp_ = std::make_unique<FileTransferFTP>(makeDeps(ftpLevel, ftp2Level));
        ftp_->requestSender = controller_.requestSender();
        ftp_->responseSender = controller_.responseSender();
        // Called once both senders are in place, so anything sent from here on is recorded.
        ftp_->onControlled();
        return *ftp_;
    }

    void request(const qz_pb::FileTransferFtpRequest& message, RpcId id = 7) {
        qz_pb::RequestHeader header;
        header.set_request_id(id);
        ftp_->handleRequest(header, message);
    }
    void respond(const qz_pb::FileTransferFtpResponse& message) { ftp_->handleResponse({}, message); }

    // Pumps the main loop until `done` holds or 20 s have passed.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        const int self = static_cast<int>(utils::currentThreadId());
        // The condition is checked on the loop itself, between its other tasks, so it may look at
        // handler state without locking against them.
        auto check = loop_->postRepeatingTask(
            [&] {
                if (done() || std::chrono::steady_clock::now() >= deadline) {
                    int error = 0;
                    loop_->postQuit(self, error);
                }
            },
            std::chrono::milliseconds(1), -1);
        loop_->runLoop();
        // The repeating task refers to locals of this call and must not outlive it.
        check.cancel();
        // Asked once more after the loop ends, so the result tells a met condition from a timeout.
        // The condition must bear being called repeatedly.
        return done();
    }

    // Changes a symbolic link itself, not its target. A failure marks the test as failed but
    // returns only from this helper; the caller carries on.
    void giveToUser(const fs::path& path) const { ASSERT_EQ(lchown(path.c_str(), uid_, gid_), 0) << path; }
    // Folders made on the way belong to the user too.
    fs::path userFile(const fs::path& path, const std::string& content) const {
        userFolder(path.parent_path());
        // The temporary stream closes at the end of this statement, so the content is written
        // before the file changes owner.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        giveToUser(path);
        return path;
    }
    void userFolder(const fs::path& path) const {
        // Ends the climb towards the root. For work_/a/b with neither present, a is made and
        // handed over first, then b; folders that already exist keep their owner.
        if (path == work_ || fs::exists(path)) return;
        userFolder(path.parent_path());
        fs::create_directory(path);
        giveToUser(path);
    }
    std::vector<FileTransferResult> reports() {
        std::lock_guard lock(reportMutex_);
        return reports_;
    }
    static std::string peer(const fs::path& path) {
        std::string text = path.string();
        // Gives the path with the separators a peer uses: /tmp/a becomes \tmp\a.
        std::replace(text.begin(), text.end(), '/', '\\');
        return text;
    }

    orvo_test::TempDir root_{"orvo-ft-host-"};
    fs::path machine_;
    fs::path work_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::wstring receiveDirectory_;
    std::optional<orvo_test::ScopedEnvironment> runtimeVariable_;
    std::unique_ptr<utils::thread_runtime::ILoopRunner> loop_;
    std::unique_ptr<utils::thread_runtime::IThreadRunner> fileRunner_;
    RecordingController controller_;
    // Changes the dependencies of the next connect (a test's own hooks).
    std::function<void(FileTransferDependencies&)> adjustDeps_;
    std::unique_ptr<FileTransferFTP> ftp_;
    std::mutex reportMutex_;
    std::vector<FileTransferResult> reports_;
};

}  // namespace file_transfer::testing
