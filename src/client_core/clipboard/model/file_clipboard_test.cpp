#include "client_core/clipboard/model/file_clipboard.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <random>
#include <thread>

#include "client_core/clipboard/model/clipboard_pair_fixture.h"
#include "client_core/clipboard/model/file_uri_list.h"
#include "tests/support/scoped_environment.h"
#include "utils/log/log_test_util.h"
#include "utils/string/string_utils.h"

namespace client_core::clipboard {
namespace {

std::string randomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (char& c : data) c = char(random());
    return data;
}

// Whether the mount table of `process` lists a clipboard file system whose
// mount point begins with `prefix`.
bool clipboardMountIn(const std::string& process, const std::string& prefix) {
    std::ifstream mountinfo("/proc/" + process + "/mountinfo");
    std::string line;
    while (std::getline(mountinfo, line)) {
        if (line.find(" " + prefix) != std::string::npos && line.find("fuse.orvo-clipboard") != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool mountedBelow(const std::string& base) { return clipboardMountIn("self", base + "/orvo-clipboard-"); }

std::vector<std::string> localPathsIn(const std::string& uriList) {
    std::vector<std::string> paths;
    size_t start = 0;
    while (start < uriList.size()) {
        size_t end = uriList.find('\n', start);
        if (end == std::string::npos) end = uriList.size();
        std::string line = uriList.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string path;
        if (!line.empty() && parseLocalFileUri(line, path)) paths.push_back(path);
        start = end + 1;
    }
    return paths;
}

// A mount namespace made while the clipboard is mounted (a sandbox, a
// service started meanwhile) holds a copy of the mount. Unmounting it here
// then leaves the FUSE connection up: the session ends only when the last
// copy goes with that namespace.
class MountCopyHolder {
public:
    explicit MountCopyHolder(const std::string& mount)
        : process_({"unshare", "--mount", "--propagation", "private", "sleep", "600"}) {
        const std::string pid = std::to_string(process_.pid());
        held_ = orvo_test::waitFor([&] {
            std::error_code error;
            const auto own = std::filesystem::read_symlink("/proc/self/ns/mnt", error);
            const auto its = std::filesystem::read_symlink("/proc/" + pid + "/ns/mnt", error);
            return !error && its != own && clipboardMountIn(pid, mount + " ");
        }, 10s);
    }
    bool held() const { return held_; }
    // Ends the namespace, and with it the last copy of the mount.
    void release() { process_.stop(SIGKILL); }

private:
    orvo_test::BackgroundProcess process_;
    bool held_ = false;
};

// Keeps the client control thread waiting until released (at the latest
// when it goes), so that what is posted meanwhile queues up in order.
class ControlThreadHold {
public:
    explicit ControlThreadHold(ClientCore& core) {
        core.postControlTask([held = released_.get_future().share()] { held.wait(); });
    }
    ~ControlThreadHold() { release(); }
    void release() {
        if (!done_.exchange(true)) released_.set_value();
    }

private:
    std::promise<void> released_;
    std::atomic<bool> done_{false};
};

// The pair of clipboards with real FUSE mounts (root and /dev/fuse), a
// private runtime directory and a private HOME whose Downloads receives
// auto-saved drops.
class FileClipboardPairTest : public ClipboardPairTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "needs root and /dev/fuse";
        ::chmod(runtime_.path().c_str(), 0700);
        runtimeEnv_.emplace("XDG_RUNTIME_DIR", runtime_.path().string());
        homeEnv_.emplace("HOME", home_.path().string());
        downloadEnv_.emplace("XDG_DOWNLOAD_DIR", std::nullopt);
        ClipboardPairTest::SetUp();
    }

    std::filesystem::path downloads() const { return home_.path() / "Downloads"; }

    // The local paths the other side's paste hands out.
    std::vector<std::string> pastedPaths(const orvo_test::XvfbDisplay& display) {
        return localPathsIn(pasteWhenOffered(display, "text/uri-list"));
    }

    // Copies `name` on the controller and pastes it on the controlled side
    // until that gives one path named `name`; returns it.
    std::string copyAndPaste(const std::string& name, std::unique_ptr<orvo_test::BackgroundProcess>& copy) {
        copy = copyOn(left_, "text/uri-list", "file://" + (source_ / name).string() + "\n");
        std::vector<std::string> paths;
        orvo_test::waitFor([&] {
            paths = pastedPaths(right_);
            return paths.size() == 1 && std::filesystem::path(paths[0]).filename() == name;
        }, 20s);
        return paths.size() == 1 ? paths[0] : std::string();
    }

    // The mount directory a pasted top-level path lies in.
    static std::string mountOf(const std::string& pasted) {
        return std::filesystem::path(pasted).parent_path().parent_path().string();
    }

    // Returns once `side`'s window thread has done what was asked of it.
    static void windowRoundTrip(Clipboard& side) {
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        ASSERT_TRUE(side.window().post([done] { done->set_value(); }));
        ASSERT_EQ(finished.wait_for(10s), std::future_status::ready);
    }

    size_t countRequests(qz_pb::ClipboardRequest::WhichCase which) {
        std::lock_guard lock(mutex_);
        return size_t(std::count_if(requests_.begin(), requests_.end(),
                                    [which](const qz_pb::ClipboardRequest& r) { return r.which_case() == which; }));
    }

    orvo_test::TempDir runtime_{"orvo-clip-runtime-"};
    orvo_test::TempDir home_{"orvo-clip-home-"};
    orvo_test::TempDir source_{"orvo-clip-source-"};
    orvo_test::TempDir out_{"orvo-clip-out-"};
    std::optional<orvo_test::ScopedEnvironment> runtimeEnv_, homeEnv_, downloadEnv_;
};

TEST_F(FileClipboardPairTest, CopiedFolderIsReadFromTheOtherSidesMountBothWays) {
    const std::string big = randomBytes(3 * 1024 * 1024 + 5, 1);
    const std::string top = randomBytes(1024 * 1024 + 3, 2);
    std::filesystem::create_directories(source_ / "dir/sub");
    std::filesystem::create_directories(source_ / "dir/empty");
    source_.writeFile("dir/big.bin", big);
    source_.writeFile("dir/sub/b.txt", "nested\n");
    source_.writeFile("top file.dat", top);
    auto copied = copyOn(left_, "text/uri-list",
                         "file://" + (source_ / "dir").string() + "\r\nfile://" + source_.path().string() +
                             "/top%20file.dat\r\n");
    const auto paths = pastedPaths(right_);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_TRUE(mountedBelow(runtime_.path().string()));
    const auto cp = runProcess({"cp", "-r", paths[0], out_.path().string()});
    ASSERT_EQ(cp.exitCode, 0) << cp.err;
    EXPECT_TRUE(orvo_test::readFile(out_ / "dir/big.bin") == big);
    EXPECT_EQ(orvo_test::readFile(out_ / "dir/sub/b.txt"), "nested\n");
    EXPECT_TRUE(std::filesystem::is_directory(out_ / "dir/empty"));
    const auto dd = runProcess({"dd", "if=" + paths[1], "of=" + (out_ / "top.dd").string(), "bs=1M"});
    ASSERT_EQ(dd.exitCode, 0) << dd.err;
    EXPECT_TRUE(orvo_test::readFile(out_ / "top.dd") == top);
    EXPECT_EQ(countRequests(qz_pb::ClipboardRequest::kFileDescListRequest), 1u) << "fetched once per copy";

    // And back: the controlled side copies, the controller pastes.
    source_.writeFile("back.txt", "the other way\n");
    auto back = copyOn(right_, "text/uri-list", "file://" + (source_ / "back.txt").string() + "\n");
    // Until the peer's list arrives, the controller's display still offers
    // its own earlier copy of two paths.
    std::vector<std::string> backPaths;
    orvo_test::waitFor([&] {
        backPaths = pastedPaths(left_);
        return backPaths.size() == 1;
    }, 20s, 50ms);
    ASSERT_EQ(backPaths.size(), 1u);
    EXPECT_EQ(runProcess({"cat", backPaths[0]}).out, "the other way\n");
    EXPECT_EQ(std::filesystem::path(backPaths[0]).filename(), "back.txt");
    EXPECT_TRUE(std::filesystem::exists(paths[1])) << "a delivered paste stays readable after a newer copy";
}

TEST_F(FileClipboardPairTest, LinksInACopiedFolderAreSkippedAndALinkedItemIsRefused) {
    std::filesystem::create_directories(source_ / "dir");
    source_.writeFile("dir/real.txt", "real\n");
    source_.writeFile("secret.txt", "secret\n");
    std::filesystem::create_symlink(source_ / "secret.txt", source_ / "dir/link.txt");
    std::filesystem::create_symlink(source_ / "secret.txt", source_ / "top-link.txt");
    {
        auto copied = copyOn(left_, "text/uri-list", "file://" + (source_ / "dir").string() + "\n");
        const auto paths = pastedPaths(right_);
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(runProcess({"cat", paths[0] + "/real.txt"}).out, "real\n");
        EXPECT_FALSE(std::filesystem::exists(paths[0] + "/link.txt"));
    }
    auto copied = copyOn(left_, "text/uri-list", "file://" + (source_ / "top-link.txt").string() + "\n");
    // The offer is made, but the list is refused: the paste fails.
    ASSERT_TRUE(orvo_test::waitFor([&] { return pasteOn(right_, "TARGETS").out.find("text/uri-list") != std::string::npos; }, 20s));
    const auto pasted = pasteOn(right_, "text/uri-list");
    EXPECT_EQ(pasted.out.find("top-link.txt"), std::string::npos) << pasted.out;
    EXPECT_TRUE(orvo_test::waitFor(
        [&] { return countRequests(qz_pb::ClipboardRequest::kCancelRequest) >= 1; }, 10s))
        << "the refused list ends the task and tells the peer";
}

TEST_F(FileClipboardPairTest, ASecondPasteJoinsTheMountAndLeavesTheFirstPastesFilesReadable) {
    source_.writeFile("one.txt", "one\n");
    source_.writeFile("two.txt", "two\n");
    std::unique_ptr<orvo_test::BackgroundProcess> first, second;
    const std::string one = copyAndPaste("one.txt", first);
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(runProcess({"cat", one}).out, "one\n");
    const std::string two = copyAndPaste("two.txt", second);
    ASSERT_FALSE(two.empty());
    EXPECT_EQ(mountOf(two), mountOf(one));
    EXPECT_EQ(runProcess({"cat", two}).out, "two\n");
    EXPECT_EQ(runProcess({"cat", one}).out, "one\n") << "a file manager may still be copying the first paste";
}

// A paste taken on the controlled side just as the peer's next copy comes
// in was asked of the earlier offer: the window fails it once the new
// offer takes that one's place, and its failure must leave the new offer.
TEST_F(FileClipboardPairTest, APasteOfTheEarlierOfferAsTheNextCopyArrivesLeavesTheNextOneOffered) {
    source_.writeFile("one.txt", "one\n");
    std::unique_ptr<orvo_test::BackgroundProcess> first;
    ASSERT_FALSE(copyAndPaste("one.txt", first).empty());

    // The peer's next list, and behind it the paste the window takes while
    // the earlier offer is still in place, wait on the control thread.
    ControlThreadHold hold(*core_);
    qz_pb::ClipboardRequest next;
    for (const auto& [id, name] : {std::pair{kFormatFileList, kFileListFormatName},
                                   std::pair{kFormatFileContents, kFileContentsFormatName}}) {
        auto* format = next.mutable_format_list()->add_formats();
        format->set_id(id);
        format->set_name(name);
    }
    core_->postControlTask([this, next] { controlled_->handleClipRequest(100, next); });
    orvo_test::StderrCapture log;
    orvo_test::ProcessOptions options;
    options.environment["DISPLAY"] = right_.name();
    orvo_test::BackgroundProcess paste({"xclip", "-selection", "clipboard", "-o", "-t", "text/uri-list"}, options);
    ASSERT_TRUE(orvo_test::waitFor([&] { return log.text().find("result=accepted") != std::string::npos; }, 20s));
    windowRoundTrip(*controlled_);
    hold.release();

    ASSERT_TRUE(orvo_test::waitFor([&] { return !paste.running(); }, 20s));
    // The paste's end has reached the engine, and what that asked of the
    // window is done.
    windowRoundTrip(*controlled_);
    onControl([] {});
    windowRoundTrip(*controlled_);
    log.finish();
    ASSERT_NE(pasteOn(right_, "TARGETS").out.find("text/uri-list\n"), std::string::npos);
    EXPECT_EQ(pastedPaths(right_).size(), 1u);
}

TEST_F(FileClipboardPairTest, AMountUnmountedFromOutsideIsMountedAgainForTheNextPaste) {
    source_.writeFile("one.txt", "one\n");
    source_.writeFile("two.txt", "two\n");
    auto first = copyOn(left_, "text/uri-list", "file://" + (source_ / "one.txt").string() + "\n");
    const auto paths = pastedPaths(right_);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(runProcess({"cat", paths[0]}).out, "one\n");
    const std::string mount = std::filesystem::path(paths[0]).parent_path().parent_path().string();
    ASSERT_EQ(runProcess({"umount", mount}).exitCode, 0);
    auto second = copyOn(left_, "text/uri-list", "file://" + (source_ / "two.txt").string() + "\n");
    std::vector<std::string> again;
    ASSERT_TRUE(orvo_test::waitFor([&] {
        again = pastedPaths(right_);
        return again.size() == 1 && again[0].find("two.txt") != std::string::npos;
    }, 20s));
    EXPECT_EQ(runProcess({"cat", again[0]}).out, "two\n");
    EXPECT_TRUE(mountedBelow(runtime_.path().string()));
}

TEST_F(FileClipboardPairTest, AMountUnmountedHereButHeldInAnotherNamespaceIsMountedAgainForTheNextPaste) {
    source_.writeFile("one.txt", "one\n");
    source_.writeFile("two.txt", "two\n");
    std::unique_ptr<orvo_test::BackgroundProcess> first, second;
    const std::string one = copyAndPaste("one.txt", first);
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(runProcess({"cat", one}).out, "one\n");
    MountCopyHolder holder(mountOf(one));
    ASSERT_TRUE(holder.held());
    const size_t cancels = countRequests(qz_pb::ClipboardRequest::kCancelRequest);
    // The session does not end: only this process's view of the mount goes.
    ASSERT_EQ(runProcess({"umount", mountOf(one)}).exitCode, 0);
    const std::string two = copyAndPaste("two.txt", second);
    ASSERT_FALSE(two.empty());
    EXPECT_NE(mountOf(two), mountOf(one));
    EXPECT_EQ(runProcess({"cat", two}).out, "two\n");
    EXPECT_TRUE(mountedBelow(runtime_.path().string()));
    const auto cancelled = [&] { return countRequests(qz_pb::ClipboardRequest::kCancelRequest) > cancels; };
    EXPECT_TRUE(orvo_test::waitFor(cancelled, 10s)) << "the task of the vanished mount ends and the peer is told";
}

TEST_F(FileClipboardPairTest, APasteWaitingForItsListWhenTheOldMountEndsStillGetsItsFiles) {
    source_.writeFile("one.txt", "one\n");
    source_.writeFile("two.txt", "two\n");
    std::unique_ptr<orvo_test::BackgroundProcess> first;
    const std::string one = copyAndPaste("one.txt", first);
    ASSERT_FALSE(one.empty());
    MountCopyHolder holder(mountOf(one));
    ASSERT_TRUE(holder.held());
    ASSERT_EQ(runProcess({"umount", mountOf(one)}).exitCode, 0);

    // The next copy is pasted; its list is on the way when the old mount's
    // session finally ends.
    holdDescLists_ = true;
    const size_t lists = countRequests(qz_pb::ClipboardRequest::kFormatList);
    const size_t cancels = countRequests(qz_pb::ClipboardRequest::kCancelRequest);
    auto second = copyOn(left_, "text/uri-list", "file://" + (source_ / "two.txt").string() + "\n");
    ASSERT_TRUE(orvo_test::waitFor([&] { return countRequests(qz_pb::ClipboardRequest::kFormatList) > lists; }, 20s));
    onControl([] {});
    orvo_test::ProcessOptions options;
    options.environment["DISPLAY"] = right_.name();
    const auto pasted = out_ / "pasted";
    orvo_test::BackgroundProcess paste(
        {"sh", "-c", "exec xclip -selection clipboard -o -t text/uri-list > " + pasted.string()}, options);
    const auto listAsked = [&] { return countRequests(qz_pb::ClipboardRequest::kFileDescListRequest) >= 2; };
    ASSERT_TRUE(orvo_test::waitFor(listAsked, 10s));
    holder.release();
    const auto cancelled = [&] { return countRequests(qz_pb::ClipboardRequest::kCancelRequest) > cancels; };
    ASSERT_TRUE(orvo_test::waitFor(cancelled, 10s)) << "the first paste's task ends with its mount";
    // The tasks of the ended mount have all been ended by now.
    onControl([] {});
    releaseHeldLists();

    ASSERT_TRUE(orvo_test::waitFor([&] { return localPathsIn(orvo_test::readFile(pasted)).size() == 1; }, 20s))
        << orvo_test::readFile(pasted);
    const std::string two = localPathsIn(orvo_test::readFile(pasted))[0];
    EXPECT_EQ(std::filesystem::path(two).filename(), "two.txt");
    EXPECT_EQ(runProcess({"cat", two}).out, "two\n");
}

// Descriptors above 1023 (the X connections, eventfds, the FUSE device and
// the offered files all land there) must work: nothing may wait in select().
class HighDescriptorPairTest : public FileClipboardPairTest {
protected:
    void SetUp() override {
        for (int i = 0; i < 1100; ++i) filler_.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        FileClipboardPairTest::SetUp();
    }
    void TearDown() override {
        FileClipboardPairTest::TearDown();
        for (int fd : filler_) ::close(fd);
    }
    std::vector<int> filler_;
};

TEST_F(HighDescriptorPairTest, TextAndFilesCrossWithDescriptorsAbove1023) {
    ASSERT_GT(filler_.back(), 1023);
    auto text = copyOn(left_, "UTF8_STRING", "high descriptors");
    EXPECT_EQ(pasteWhenOffered(right_, "UTF8_STRING"), "high descriptors");
    source_.writeFile("high.bin", randomBytes(300000, 9));
    auto files = copyOn(left_, "text/uri-list", "file://" + (source_ / "high.bin").string() + "\n");
    const auto paths = pastedPaths(right_);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_TRUE(orvo_test::readFile(paths[0]) == orvo_test::readFile(source_ / "high.bin"));
}

TEST_F(FileClipboardPairTest, PastesWaitingForTheListShareOneRequestAndAQuitterEndsTheTask) {
    source_.writeFile("shared.txt", "shared\n");
    holdDescLists_ = true;
    auto copied = copyOn(left_, "text/uri-list", "file://" + (source_ / "shared.txt").string() + "\n");
    ASSERT_TRUE(orvo_test::waitFor([&] { return pasteOn(right_, "TARGETS").out.find("text/uri-list") != std::string::npos; }, 20s));
    orvo_test::ProcessOptions options;
    options.environment["DISPLAY"] = right_.name();
    auto pasteInBackground = [&](const std::string& out) {
        return std::make_unique<orvo_test::BackgroundProcess>(
            std::vector<std::string>{"sh", "-c", "exec xclip -selection clipboard -o -t text/uri-list > " + out},
            options);
    };
    const auto one = out_ / "one", two = out_ / "two";
    auto first = pasteInBackground(one.string());
    auto second = pasteInBackground(two.string());
    ASSERT_TRUE(orvo_test::waitFor([&] { return countRequests(qz_pb::ClipboardRequest::kFileDescListRequest) >= 1; }, 10s));
    releaseHeldLists();
    ASSERT_TRUE(orvo_test::waitFor([&] {
        return orvo_test::readFile(one).find("shared.txt") != std::string::npos &&
               orvo_test::readFile(two).find("shared.txt") != std::string::npos;
    }, 20s));
    EXPECT_EQ(orvo_test::readFile(one), orvo_test::readFile(two));
    EXPECT_EQ(countRequests(qz_pb::ClipboardRequest::kFileDescListRequest), 1u);

    // A new copy; its only paste gives up before the list comes: the task
    // ends and the peer, which was asked, is told.
    holdDescLists_ = true;
    source_.writeFile("later.txt", "later\n");
    const size_t lists = countRequests(qz_pb::ClipboardRequest::kFormatList);
    auto again = copyOn(left_, "text/uri-list", "file://" + (source_ / "later.txt").string() + "\n");
    ASSERT_TRUE(orvo_test::waitFor([&] { return countRequests(qz_pb::ClipboardRequest::kFormatList) > lists; }, 20s));
    // The list has reached the other side and its offer is queued on the window.
    onControl([] {});
    const size_t cancels = countRequests(qz_pb::ClipboardRequest::kCancelRequest);
    auto quitter = pasteInBackground((out_ / "quitter").string());
    ASSERT_TRUE(orvo_test::waitFor([&] { return countRequests(qz_pb::ClipboardRequest::kFileDescListRequest) >= 2; }, 10s));
    quitter->stop(SIGKILL);
    EXPECT_TRUE(orvo_test::waitFor([&] { return countRequests(qz_pb::ClipboardRequest::kCancelRequest) > cancels; }, 10s));
    releaseHeldLists();
}

TEST_F(FileClipboardPairTest, DropWithAutoSaveLandsInTheOtherSidesDownloads) {
    std::filesystem::create_directories(source_ / "photos");
    const std::string picture = randomBytes(600 * 1024, 3);
    source_.writeFile("photos/a.jpg", picture);
    source_.writeFile("photos/b.txt", "b\n");
    ::chmod((source_ / "photos/b.txt").c_str(), 0640);
    std::atomic<int> reports{0};
    Clipboard::DragDropCompleteInfo info;
    struct Watcher {
        std::atomic<int>* count;
        Clipboard::DragDropCompleteInfo* info;
        void onComplete(Clipboard::DragDropCompleteInfo& done) {
            *info = done;
            ++*count;
        }
    } watcher{&reports, &info};
    const auto slot = utils::makeSignalSlot<Clipboard::DragDropCompleteInfo>(&watcher, &Watcher::onComplete);
    controller_->dragDropCompleted.connect(slot);
    onControl([&] {
        controller_->initiateDragDropTransfer({utils::string::utf8ToWide((source_ / "photos").string())}, "", true,
                                              false, 0, 0, -1);
    });
    ASSERT_TRUE(orvo_test::waitFor([&] { return reports.load() == 1; }, 20s));
    controller_->dragDropCompleted.disconnect(slot);
    EXPECT_EQ(info.totalCount, 2u);
    EXPECT_EQ(info.successCount, 2u);
    EXPECT_TRUE(info.firstFileName == "a.jpg" || info.firstFileName == "b.txt") << info.firstFileName;
    EXPECT_TRUE(orvo_test::readFile(downloads() / "photos/a.jpg") == picture);
    EXPECT_EQ(orvo_test::readFile(downloads() / "photos/b.txt"), "b\n");
    struct stat mode {};
    ASSERT_EQ(::stat((downloads() / "photos/b.txt").c_str(), &mode), 0);
    EXPECT_EQ(mode.st_mode & 0777, 0640u);
    EXPECT_TRUE(orvo_test::waitFor([&] { return countRequests(qz_pb::ClipboardRequest::kCancelRequest) >= 1; }, 5s))
        << "the finished run ends its task with the peer";
}

TEST_F(FileClipboardPairTest, DropIsNotSavedWhileFileTransferIsBlocked) {
    source_.writeFile("blocked.txt", "blocked\n");
    onControl([&] { controlled_->setFileTransferBlocked(true); });
    const size_t descLists = countRequests(qz_pb::ClipboardRequest::kFileDescListRequest);
    onControl([&] {
        controller_->initiateDragDropTransfer({utils::string::utf8ToWide((source_ / "blocked.txt").string())}, "",
                                              true, false, 0, 0, -1);
    });
    ASSERT_TRUE(orvo_test::waitFor([&] {
        std::lock_guard lock(mutex_);
        return std::any_of(requests_.begin(), requests_.end(), [](const qz_pb::ClipboardRequest& r) {
            return r.has_format_list() && r.format_list().has_auto_save();
        });
    }, 20s));
    // The list is handled on the control thread; once that has run, a save
    // would already have asked the dropping side for its files.
    onControl([] {});
    EXPECT_EQ(countRequests(qz_pb::ClipboardRequest::kFileDescListRequest), descLists);
    EXPECT_FALSE(std::filesystem::exists(downloads() / "blocked.txt"));
}

// Blocking file transfer ends the file reads already under way: a paste
// waiting on the controller for a file's bytes fails at once instead of
// taking bytes that would cross after the switch is off.
TEST_F(FileClipboardPairTest, BlockingFileTransferEndsAReadUnderWay) {
    source_.writeFile("held.bin", randomBytes(256 * 1024, 5));
    std::unique_ptr<orvo_test::BackgroundProcess> copy;
    const std::string pasted = copyAndPaste("held.bin", copy);
    ASSERT_FALSE(pasted.empty());
    holdFileContents_ = true;
    const size_t asked = countRequests(qz_pb::ClipboardRequest::kFileContentsRequest);
    struct Read {
        std::atomic<bool> done{false};
        std::atomic<long> bytes{0};
    };
    const auto read = std::make_shared<Read>();
    std::thread reader([read, pasted] {
        const int fd = ::open(pasted.c_str(), O_RDONLY);
        char buffer[4096];
        read->bytes = fd < 0 ? -1 : long(::read(fd, buffer, sizeof buffer));
        if (fd >= 0) ::close(fd);
        read->done = true;
    });
    ASSERT_TRUE(orvo_test::waitFor(
        [&] { return countRequests(qz_pb::ClipboardRequest::kFileContentsRequest) > asked; }, 20s));
    EXPECT_FALSE(read->done) << "the peer never answers";
    onControl([&] { controlled_->setFileTransferBlocked(true); });
    const bool ended = orvo_test::waitFor([&] { return read->done.load(); }, 10s);
    EXPECT_TRUE(ended) << "the read still waits for the peer";
    // A read left waiting ends with the clipboards at the test's end.
    if (ended) {
        reader.join();
    } else {
        reader.detach();
    }
    EXPECT_LT(read->bytes.load(), 1);
}

// With clipboard sync blocked, the peer's files already pasted here are no
// longer read from the peer: a read fails without asking for contents.
TEST_F(FileClipboardPairTest, BlockingClipboardSyncStopsReadsOfThePeersFiles) {
    source_.writeFile("synced.bin", randomBytes(64 * 1024, 7));
    std::unique_ptr<orvo_test::BackgroundProcess> copy;
    const std::string pasted = copyAndPaste("synced.bin", copy);
    ASSERT_FALSE(pasted.empty());
    onControl([&] { controlled_->setClipboardSyncBlocked(true); });
    const size_t asked = countRequests(qz_pb::ClipboardRequest::kFileContentsRequest);
    const int fd = ::open(pasted.c_str(), O_RDONLY);
    char buffer[4096];
    const long bytes = fd < 0 ? -1 : long(::read(fd, buffer, sizeof buffer));
    if (fd >= 0) ::close(fd);
    EXPECT_LT(bytes, 1);
    onControl([] {});
    EXPECT_EQ(countRequests(qz_pb::ClipboardRequest::kFileContentsRequest), asked);
}

// The side whose files were pasted over there answers the peer's size and
// range requests only while its clipboard sync is not blocked.
TEST_F(FileClipboardPairTest, ASourceWithClipboardSyncBlockedRefusesThePeersContentRequests) {
    source_.writeFile("refused.bin", randomBytes(64 * 1024, 8));
    std::unique_ptr<orvo_test::BackgroundProcess> copy;
    ASSERT_FALSE(copyAndPaste("refused.bin", copy).empty());
    uint32_t taskId = 0;
    {
        std::lock_guard lock(mutex_);
        for (const qz_pb::ClipboardRequest& request : requests_) {
            if (request.has_file_desc_list_request()) taskId = request.file_desc_list_request().task_id();
        }
    }
    ASSERT_NE(taskId, 0u);
    // Asks the source as the peer would and returns its answer.
    auto ask = [&](uint32_t flags) {
        qz_pb::ClipboardRequest request;
        auto* contents = request.mutable_file_contents_request();
        contents->set_task_id(taskId);
        contents->set_flags(flags);
        contents->set_requested_len(16);
        {
            std::lock_guard lock(mutex_);
            contentsAnswers_.clear();
        }
        onControl([&] { controller_->handleClipRequest(900, request); });
        std::lock_guard lock(mutex_);
        return contentsAnswers_.empty() ? qz_pb::ClipboardFileContentsResponse() : contentsAnswers_.back();
    };
    const std::string size64k("\x00\x00\x01\x00\x00\x00\x00\x00", 8);
    const qz_pb::ClipboardFileContentsResponse open = ask(FileClipboard::kFlagSize);
    EXPECT_EQ(open.err(), qz_pb::CB_SUCCEEDED);
    EXPECT_EQ(open.data(), size64k);

    onControl([&] { controller_->setClipboardSyncBlocked(true); });
    for (const uint32_t flags : {FileClipboard::kFlagSize, FileClipboard::kFlagRange}) {
        const qz_pb::ClipboardFileContentsResponse refused = ask(flags);
        EXPECT_EQ(refused.task_id(), taskId) << flags;
        EXPECT_EQ(refused.err(), qz_pb::CB_FAILED) << flags;
        EXPECT_EQ(refused.data(), "") << flags;
    }
}

TEST_F(FileClipboardPairTest, CancelledAutoSaveLeavesAnExistingFileUntouched) {
    std::filesystem::create_directories(downloads());
    std::ofstream(downloads() / "report.bin") << "old content";
    source_.writeFile("report.bin", randomBytes(2 * 1024 * 1024, 4));
    holdFileContents_ = true;
    onControl([&] {
        controller_->initiateDragDropTransfer({utils::string::utf8ToWide((source_ / "report.bin").string())}, "",
                                              true, false, 0, 0, -1);
    });
    ASSERT_TRUE(orvo_test::waitFor([&] { return countRequests(qz_pb::ClipboardRequest::kFileContentsRequest) >= 1; }, 20s));
    const auto progress = gui_.progress();
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->snapshot().currentFile, "report.bin");
    progress->requestCancel();
    ASSERT_TRUE(orvo_test::waitFor([&] { return progress->snapshot().finished; }, 5s));
    EXPECT_EQ(orvo_test::readFile(downloads() / "report.bin"), "old content");
    std::vector<std::string> left;
    for (const auto& item : std::filesystem::directory_iterator(downloads())) left.push_back(item.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"report.bin"}) << "no staging file stays behind";
}

}  // namespace
}  // namespace client_core::clipboard
