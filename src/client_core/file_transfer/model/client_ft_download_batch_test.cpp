// Small files of a download taken ahead of their ask in one record commit:
// which files are taken, what happens when a name is taken or a source
// changes before a file's turn, what letting go removes, and receivers
// killed at every step of a batch and resumed as the controller resumes
// them (a new task with the old key, the remaining list).

#include <sys/syscall.h>

#include <cstdarg>
#include <set>
#include <string_view>

#include "client_core/file_transfer/model/client_ft_download_batch.h"
#include "client_core/file_transfer/model/transfer_test_driver.h"
#include "tests/support/temp_dir.h"

namespace {

// Right before the exclusive creation or the removal of a file whose name
// ends in `creating`, `beforeCreating` runs once (a receiver copy dies
// there; a test takes the name for someone else).
std::atomic<const char*> creating{nullptr};
std::atomic<void (*)(const char* path)> beforeCreating{nullptr};

void stepInFor(const char* path) {
    const char* name = creating.load();
    if (name == nullptr || !std::string_view(path).ends_with(name)) return;
    creating = nullptr;
    beforeCreating.load()(path);
}

}  // namespace

// Stands in front of the C library's open for the whole test program, so
// that a test can step in right before a partial file is made.
extern "C" int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if ((flags & O_EXCL) != 0) stepInFor(path);
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

extern "C" int unlink(const char* path) {
    stepInFor(path);
    return static_cast<int>(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

namespace file_transfer::testing {
namespace {

class DownloadBatchTest : public TransferTest {
protected:
    static constexpr std::size_t kBlockBytes = 4;

    // "f01" ... of several blocks each.
    static std::string nameOf(int index) { return (index < 10 ? "f0" : "f") + std::to_string(index); }
    static std::string contentOf(int index) { return nameOf(index) + ":" + std::string(index, '#'); }
    static int indexOf(const std::string& name) { return std::stoi(name.substr(1)); }
    static std::vector<qz_pb::FileInfo> smallFiles(int count) {
        std::vector<qz_pb::FileInfo> files;
        for (int i = 1; i <= count; ++i) files.push_back(info(nameOf(i), contentOf(i).size()));
        return files;
    }

    // The controlled side's part for one file: its ask, its blocks from the
    // receiver's resume point on, its complete.
    void send(std::int64_t rid, int index, const std::string& content) {
        const auto confirm = ask(rid, index, content.size());
        ASSERT_FALSE(confirm.skip()) << "file " << index << " refused with " << confirm.err();
        int blockId = 1;
        for (std::size_t at = confirm.resume_point(); at < content.size(); at += kBlockBytes) {
            ASSERT_EQ(block(rid, index, blockId++, content.substr(at, kBlockBytes)).err(), qz_pb::FT_SUCCEEDED);
        }
        complete(rid, index);
    }

    // The names in `folder`, sorted.
    static std::set<std::string> namesIn(const fs::path& folder) {
        std::set<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) names.insert(entry.path().filename());
        return names;
    }
    static std::set<std::string> partialsIn(const fs::path& folder) {
        std::set<std::string> partials;
        for (const std::string& name : namesIn(folder)) {
            if (name.ends_with(".downloading")) partials.insert(name);
        }
        return partials;
    }
    std::vector<shared::file_transfer::MetaDataFileEntry> savedEntries(std::uint64_t key) const {
        shared::file_transfer::ClientMetaData saved;
        if (!shared::file_transfer::loadClientMetadata(recordPath(key), saved)) return {};
        return saved.entries;
    }
    std::set<std::string> namedPartials(std::uint64_t key) const {
        std::set<std::string> named;
        for (const auto& entry : savedEntries(key)) named.insert(entry.temp_file_path.filename());
        return named;
    }
};

// The first ask of a small file takes the small files right behind it, up
// to ten entries in all, as long as each is small, lands in a folder that
// exists and finds both its names free; the saved record names each
// partial file made.
TEST_F(DownloadBatchTest, AskedSmallFileTakesTheFreeSmallFilesBehindItUpToTen) {
    struct Case {
        const char* what;
        std::vector<qz_pb::FileInfo> files;
        std::function<void(const fs::path& folder)> before;
        std::size_t partials;
    };
    const auto none = [](const fs::path&) {};
    const Case cases[] = {
        {"fourteen small files", smallFiles(14), none, 10},
        {"a large file third", {info("a", 1), info("b", 1), info("large", 300 * 1024), info("c", 1)}, none, 2},
        {"a large file asked", {info("large", 300 * 1024), info("a", 1)}, none, 1},
        // 256 KiB is small, a byte more is not, on either side.
        {"the largest small files", {info("a", 256 * 1024), info("b", 256 * 1024), info("d", 1)}, none, 3},
        {"asked a byte past small", {info("a", 256 * 1024 + 1), info("b", 1)}, none, 1},
        {"a byte past small second", {info("a", 1), info("b", 256 * 1024 + 1), info("d", 1)}, none, 1},
        {"a name taken third",
         {info("a", 1), info("b", 1), info("c", 1), info("d", 1)},
         [](const fs::path& folder) { std::ofstream(folder / "c") << "mine"; },
         2},
        {"a partial name taken third",
         {info("a", 1), info("b", 1), info("c", 1), info("d", 1)},
         [](const fs::path& folder) { std::ofstream(folder / "c.downloading") << ""; },
         2},
        // The list names one file twice: the batch stops at the second.
        {"a name listed twice", {info("a", 1), info("b", 1), info("b", 1), info("d", 1)}, none, 2},
        {"a missing folder third", {info("a", 1), info("b", 1), info("sub\\c", 1), info("d", 1)}, none, 2},
        {"the asked file's own new folder", {info("sub\\a", 1), info("sub\\b", 1), info("e", 1)}, none, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(target());
        const fs::path folder = target() / "docs";
        fs::create_directories(folder);
        c.before(folder);
        // An existing folder under Skip receives into it.
        const Download d = startDownload(L"docs", FileTransferOverwriteAction::Skip, c.files, "docs");
        ASSERT_FALSE(ask(d.rid, 1, c.files[0].size()).skip());
        std::set<std::string> partials = partialsIn(folder);
        for (const std::string& name : partialsIn(folder / "sub")) partials.insert(name);
        partials.erase("c.downloading");  // the user's own, in that case
        EXPECT_EQ(partials.size(), c.partials);
        EXPECT_EQ(namedPartials(d.key), partials) << "every partial file made is named by the saved record";
        manager_->cancelTask(d.key);
        ASSERT_TRUE(orvo_test::waitFor([&] { return !fs::exists(recordPath(d.key)); }, 5s));
    }
}

// A name the user takes between the batch's commit and the file's turn is
// settled by the download's action like any other taken name: the empty
// partial file made ahead goes, the user's file stays. A partial file
// someone else wrote to is neither written to nor removed.
TEST_F(DownloadBatchTest, NameTakenAfterTheBatchWasSavedIsSettledByTheAction) {
    struct Case {
        FileTransferOverwriteAction action;
        const char* taken;
        const char* landsAt;  // nullptr: skipped
        const char* takenAfter;
    };
    const Case cases[] = {
        {FileTransferOverwriteAction::KeepBoth, "b", "b (1)", "mine"},
        {FileTransferOverwriteAction::Overwrite, "b", "b", "new-b"},
        {FileTransferOverwriteAction::Skip, "b", nullptr, "mine"},
        {FileTransferOverwriteAction::KeepBoth, "b.downloading", "b (1)", "mine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.action)) + " " + c.taken);
        fs::remove_all(target());
        const fs::path folder = target() / "docs";
        const Download d = startDownload(L"docs", c.action, {info("a", 5), info("b", 5), info("c", 5)}, "docs");
        ASSERT_FALSE(ask(d.rid, 1, 5).skip());
        ASSERT_TRUE(fs::exists(folder / "b.downloading")) << "b is made ahead";
        std::ofstream(folder / c.taken) << "mine";
        block(d.rid, 1, 1, "new-a");
        complete(d.rid, 1);
        if (c.landsAt != nullptr) {
            send(d.rid, 2, "new-b");
        } else {
            const auto refused = ask(d.rid, 2, 5);
            EXPECT_TRUE(refused.skip());
            EXPECT_EQ(refused.err(), qz_pb::FT_CANCELED);
        }
        send(d.rid, 3, "new-c");
        EXPECT_TRUE(recorder_.waitState(d.key, Succeeded));
        EXPECT_EQ(readAll(folder / c.taken), c.takenAfter);
        if (c.landsAt != nullptr) { EXPECT_EQ(readAll(folder / c.landsAt), "new-b"); }
        EXPECT_EQ(readAll(folder / "a"), "new-a");
        EXPECT_EQ(readAll(folder / "c"), "new-c");
        const bool theirPartial = std::string(c.taken).ends_with(".downloading");
        EXPECT_EQ(partialsIn(folder), theirPartial ? std::set<std::string>{c.taken} : std::set<std::string>{});
        EXPECT_FALSE(fs::exists(recordPath(d.key)));
    }
}

// A partial file name someone takes between the batch's commit and the
// making of its file is theirs: the record does not name it, it is neither
// written to nor removed, and its file comes under a free name.
TEST_F(DownloadBatchTest, PartialNameTakenBetweenTheCommitAndItsMakingStaysTheirs) {
    const fs::path folder = target() / "docs";
    const Download d = startDownload(L"docs", FileTransferOverwriteAction::KeepBoth,
                                     {info("a", 5), info("b", 5), info("c", 5)}, "docs");
    beforeCreating = [](const char* path) {
        const int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_EXCL, 0644));
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "theirs", 6), 6);
        ::close(fd);
    };
    creating = "/b.downloading";
    const bool accepted = !ask(d.rid, 1, 5).skip();
    EXPECT_EQ(creating.exchange(nullptr), nullptr) << "b was never made ahead";
    ASSERT_TRUE(accepted);
    EXPECT_EQ(namedPartials(d.key), (std::set<std::string>{"a.downloading", "c.downloading"}));
    block(d.rid, 1, 1, "new-a");
    complete(d.rid, 1);
    send(d.rid, 2, "new-b");
    send(d.rid, 3, "new-c");
    EXPECT_TRUE(recorder_.waitState(d.key, Succeeded));
    EXPECT_EQ(readAll(folder / "b.downloading"), "theirs");
    EXPECT_EQ(readAll(folder / "b (1)"), "new-b");
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"a", "b (1)", "b.downloading", "c"}));
    EXPECT_FALSE(fs::exists(recordPath(d.key)));
}

// A cancel or a peer's early end lets go of the files made ahead: their
// entries go, and so do their partial files while empty. A partial file
// someone else wrote to, and the user's own files beside, stay as they are.
TEST_F(DownloadBatchTest, LettingGoRemovesOnlyTheEmptyPartialFilesItMade) {
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancel" : "early end");
        fs::remove_all(target());
        const fs::path folder = target() / "docs";
        fs::create_directories(folder);
        std::ofstream(folder / "mine") << "mine";
        std::ofstream(folder / "mine.downloading").close();
        const Download d = startDownload(
            L"docs", FileTransferOverwriteAction::Skip,
            {info("a", 5), info("b", 5), info("c", 5), info("d", 5), info("mine", 5), info("e", 5)}, "docs");
        ASSERT_FALSE(ask(d.rid, 1, 5).skip());
        ASSERT_EQ(partialsIn(folder), (std::set<std::string>{"a.downloading", "b.downloading", "c.downloading",
                                                             "d.downloading", "mine.downloading"}))
            << "the batch stops at the taken name";
        std::ofstream(folder / "c.downloading") << "theirs";
        if (cancel) {
            manager_->cancelTask(d.key);
            EXPECT_TRUE(orvo_test::waitFor([&] { return !fs::exists(recordPath(d.key)); }, 5s));
        } else {
            block(d.rid, 1, 1, "new-a");
            complete(d.rid, 1);
            complete(d.rid, -1, qz_pb::FT_UNSPECIFIED);
            EXPECT_TRUE(recorder_.waitState(d.key, Failed));
            EXPECT_EQ(readAll(folder / "a"), "new-a");
            EXPECT_EQ(namedPartials(d.key), std::set<std::string>{}) << "the record still names a let-go file";
        }
        EXPECT_EQ(partialsIn(folder), (std::set<std::string>{"c.downloading", "mine.downloading"}));
        EXPECT_EQ(readAll(folder / "c.downloading"), "theirs");
        EXPECT_EQ(readAll(folder / "mine"), "mine");
        EXPECT_EQ(readAll(folder / "mine.downloading"), "");
    }
}

// A file the peer passes over (it vanished there), with its complete or
// without, leaves neither its partial file nor its entry.
TEST_F(DownloadBatchTest, PassedOverFileLeavesNeitherItsPartialFileNorItsEntry) {
    for (const bool completed : {true, false}) {
        SCOPED_TRACE(completed ? "with its complete" : "without");
        fs::remove_all(target());
        const fs::path folder = target() / "docs";
        const Download d = startDownload(L"docs", FileTransferOverwriteAction::KeepBoth,
                                         {info("a", 5), info("b", 5), info("c", 5)}, "docs");
        send(d.rid, 1, "new-a");
        if (completed) {
            complete(d.rid, 2, qz_pb::FT_FILE_NOT_FOUND);
            EXPECT_TRUE(orvo_test::waitFor([&] { return !fs::exists(folder / "b.downloading"); }, 3s));
        }
        ASSERT_FALSE(ask(d.rid, 3, 5).skip());
        EXPECT_FALSE(fs::exists(folder / "b.downloading")) << "b is let go as soon as the peer passed it over";
        block(d.rid, 3, 1, "new-c");
        complete(d.rid, 3);
        EXPECT_TRUE(recorder_.waitState(d.key, completed ? Failed : Succeeded));
        EXPECT_EQ(namesIn(folder), (std::set<std::string>{"a", "c"}));
        EXPECT_FALSE(fs::exists(recordPath(d.key)));
    }
}

// A paused download keeps its files made ahead. What changed during the
// pause is settled at each one's turn: a name the user took is settled by
// the action (never overwritten under KeepBoth or Skip), a changed source
// comes afresh, a vanished file leaves nothing behind.
TEST_F(DownloadBatchTest, ResumeAfterAPauseSettlesWhatChangedMeanwhile) {
    for (const auto action : {FileTransferOverwriteAction::KeepBoth, FileTransferOverwriteAction::Skip}) {
        SCOPED_TRACE(static_cast<int>(action));
        fs::remove_all(target());
        const fs::path folder = target() / "docs";
        const std::vector<qz_pb::FileInfo> files = {info("a", 5), info("b", 5), info("c", 5), info("d", 5),
                                                    info("e", 5), info("f", 5)};
        const Download first = startDownload(L"docs", action, files, "docs");
        send(first.rid, 1, "new-a");
        ASSERT_FALSE(ask(first.rid, 2, 5).skip());
        manager_->pauseTask(first.key);
        ASSERT_TRUE(wire_.nextRequest(Request::kComplete));
        ASSERT_TRUE(orvo_test::waitFor([&] { return manager_->taskState(first.key) == -1; }, 3s));
        EXPECT_EQ(partialsIn(folder).size(), 5u);

        std::ofstream(folder / "c") << "mine";
        const Download resumed = startDownload(L"docs", action, {}, "", first.key, false);
        ASSERT_EQ(listOf(resumed.request.list_data()), (std::vector<std::string>{"b", "c", "d", "e", "f"}));
        // d changed in size only, e in time only.
        answerSend(resumed, {info("b", 5), info("c", 5), info("d", 7), info("e", 5, 1700000999), info("f", 5)},
                   "docs");
        send(resumed.rid, 1, "new-b");
        if (action == FileTransferOverwriteAction::KeepBoth) {
            send(resumed.rid, 2, "new-c");
        } else {
            const auto refused = ask(resumed.rid, 2, 5);
            EXPECT_TRUE(refused.skip());
            EXPECT_EQ(refused.err(), qz_pb::FT_CANCELED);
        }
        const struct {
            int index;
            const char* name;
            std::int64_t size;
            std::int64_t mtime;
            const char* content;
        } changes[] = {{3, "d", 7, 1700000000, "new-d++"}, {4, "e", 5, 1700000999, "new-e"}};
        for (const auto& c : changes) {
            SCOPED_TRACE(c.name);
            const auto changed = ask(resumed.rid, c.index, c.size, c.mtime);
            ASSERT_FALSE(changed.skip()) << "a changed source failed its file: " << changed.err();
            EXPECT_EQ(changed.resume_point(), 0u);
            const auto entries = savedEntries(first.key);
            const bool recordedAsAsked = std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
                return entry.file_name.filename() == c.name && entry.file_size == c.size &&
                       entry.last_modified == c.mtime;
            });
            EXPECT_TRUE(recordedAsAsked) << "the changed file's bytes would come before a record naming it as asked";
            block(resumed.rid, c.index, 1, c.content);
            complete(resumed.rid, c.index);
        }
        complete(resumed.rid, 5, qz_pb::FT_FILE_NOT_FOUND);
        complete(resumed.rid, -1, qz_pb::FT_UNSPECIFIED);
        EXPECT_TRUE(recorder_.waitState(first.key, Failed));
        // The final event counts the bytes of this run, not the "new-a" of the first.
        const auto states = recorder_.states(first.key);
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.back().transferred, action == FileTransferOverwriteAction::KeepBoth ? 22 : 17);

        EXPECT_EQ(readAll(folder / "c"), "mine") << "the user's file was overwritten";
        if (action == FileTransferOverwriteAction::KeepBoth) {
            EXPECT_EQ(namesIn(folder), (std::set<std::string>{"a", "b", "c", "c (1)", "d", "e"}));
            EXPECT_EQ(readAll(folder / "c (1)"), "new-c");
        } else {
            EXPECT_EQ(namesIn(folder), (std::set<std::string>{"a", "b", "c", "d", "e"}));
        }
        EXPECT_EQ(readAll(folder / "b"), "new-b");
        EXPECT_EQ(readAll(folder / "d"), "new-d++");
        EXPECT_EQ(readAll(folder / "e"), "new-e");
        EXPECT_EQ(namedPartials(first.key), std::set<std::string>{});
    }
}

// A receiver killed at any step of a batch resumes, as the controller
// resumes it, to every file in place: byte for byte, under its own name,
// no partial file and no record left.
TEST_F(DownloadBatchTest, ReceiverKilledAnywhereInABatchResumesToEveryFileInPlace) {
    constexpr int kFiles = 12;  // a batch of ten, then one of two
    using FtpResponse = qz_pb::FileTransferFtpResponse;
    struct Point {
        const char* what;
        // In the copy: the response it dies at instead of handing it over
        // (none: its run dies by itself)...
        std::function<bool(const FtpResponse&)> stop;
        // ...and the download up to that point.
        std::function<void(const Download& d)> run;
        // The partial file the saved record must name at the kill.
        const char* named = nullptr;
    };
    const auto confirmOf = [](int index) {
        return [index](const FtpResponse& r) {
            return r.has_file_confirm() && r.file_confirm().id().file_index() == index;
        };
    };
    const auto resultOf = [](int index) {
        return [index](const FtpResponse& r) { return r.has_result() && r.result().id().file_index() == index; };
    };
    const auto sendUpTo = [this](const Download& d, int last) {
        for (int i = 1; i <= last; ++i) send(d.rid, i, contentOf(i));
    };
    // Sends the files before `asked`, then dies at the making or removal of
    // `partial` for the ask of `asked` (with its source's time changed since
    // the list when `changed`).
    const auto dieAtMaking = [&](const char* partial, int asked = 1, bool changed = false) {
        return [&, partial, asked, changed](const Download& d) {
            sendUpTo(d, asked - 1);
            beforeCreating = [](const char*) { reportAndWait(killKey_); };
            creating = partial;
            ask(d.rid, asked, contentOf(asked).size(), changed ? 1700000999 : 1700000000);
        };
    };
    const Point points[] = {
        {"after the batch's commit, before its partial files", nullptr, dieAtMaking("/f02.downloading"),
         "f02.downloading"},
        {"before the asked file's own partial file", nullptr, dieAtMaking("/f01.downloading"), "f01.downloading"},
        {"at the second batch's commit", nullptr, dieAtMaking("/f12.downloading", 11), "f12.downloading"},
        {"settling a file made ahead whose source changed", confirmOf(2), dieAtMaking("/f02.downloading", 2, true)},
        {"after the partial files, before the confirm", confirmOf(1),
         [&](const Download& d) { ask(d.rid, 1, contentOf(1).size()); }},
        {"in the middle of a file",
         [](const FtpResponse& r) { return r.has_block_confirm() && r.block_confirm().id().file_index() == 3; },
         [&](const Download& d) {
             sendUpTo(d, 2);
             ask(d.rid, 3, contentOf(3).size());
             block(d.rid, 3, 1, contentOf(3).substr(0, kBlockBytes));
         }},
        {"between a file's complete and the next ask", nullptr,
         [&](const Download& d) {
             sendUpTo(d, 3);
             frozen_ = true;  // nor does the record's later save run
             send(d.rid, 4, contentOf(4));
             reportAndWait(d.key);
         }},
        {"at the batch's last file", resultOf(10),
         [&](const Download& d) {
             sendUpTo(d, 9);
             send(d.rid, 10, contentOf(10));
         }},
        {"at the list's last file", resultOf(kFiles), [&](const Download& d) { sendUpTo(d, kFiles); }},
    };

    if (const int which = receiverCase(); which >= 0) {
        becomeReceiver(points[which].stop);
        const Download d = startDownload(L"small", FileTransferOverwriteAction::KeepBoth, smallFiles(kFiles), "small");
        killKey_ = d.key;
        points[which].run(d);
        _exit(2);  // never reached its point
    }
    const fs::path folder = target() / "small";
    for (int which = 0; which < static_cast<int>(std::size(points)); ++which) {
        SCOPED_TRACE(points[which].what);
        fs::remove_all(target());
        const std::uint64_t key = killReceiverAtItsPoint(which);
        ASSERT_NE(key, 0u) << "the receiver never reached its point";
        const std::set<std::string> partials = partialsIn(folder);
        for (const std::string& partial : partials) {
            EXPECT_TRUE(namedPartials(key).contains(partial)) << partial << " is named by no saved record";
        }
        if (points[which].named != nullptr) {
            EXPECT_TRUE(namedPartials(key).contains(points[which].named))
                << points[which].named << " is made before a saved record names it";
        }

        const Download resumed = startDownload(L"small", FileTransferOverwriteAction::KeepBoth, {}, "", key, false);
        const std::vector<std::string> remaining = listOf(resumed.request.list_data());
        ASSERT_FALSE(remaining.empty());
        std::vector<qz_pb::FileInfo> infos;
        for (const std::string& name : remaining) infos.push_back(info(name, contentOf(indexOf(name)).size()));
        answerSend(resumed, infos, "small");
        for (std::size_t i = 0; i < remaining.size(); ++i) {
            send(resumed.rid, static_cast<int>(i + 1), contentOf(indexOf(remaining[i])));
        }
        EXPECT_TRUE(recorder_.waitState(key, Succeeded));
        std::set<std::string> expected;
        for (int i = 1; i <= kFiles; ++i) {
            expected.insert(nameOf(i));
            EXPECT_EQ(readAll(folder / nameOf(i)), contentOf(i)) << nameOf(i);
        }
        EXPECT_EQ(namesIn(folder), expected);
        EXPECT_FALSE(fs::exists(recordPath(key)));
    }
}


// Only an empty regular file reached without a link counts as a partial
// file of ours: one that is opened again, or removed when let go. A link
// to an empty file of ours is someone else's name and stays, as does what
// it points to.
TEST(PartialFileTest, OnlyAnEmptyRegularFileReachedWithoutALinkIsOurs) {
    orvo_test::TempDir dir{"orvo-ft-partial-"};
    const fs::path empty = dir.path() / "empty";
    std::ofstream(empty).close();
    const fs::path written = dir.path() / "written";
    std::ofstream(written) << "theirs";
    const fs::path link = dir.path() / "link";
    fs::create_symlink(empty, link);
    const fs::path folder = dir.path() / "folder";
    fs::create_directory(folder);
    const struct {
        const char* what;
        fs::path path;
        bool ours;
    } cases[] = {
        {"empty file", empty, true},
        {"written file", written, false},
        {"link to an empty file", link, false},
        {"folder", folder, false},
        {"missing", dir.path() / "missing", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(isEmptyPartialFile(c.path), c.ours);
        const int fd = openEmptyPartialFile(c.path);
        EXPECT_EQ(fd >= 0, c.ours);
        if (fd >= 0) ::close(fd);
    }
    // Descriptor 0 is a descriptor like any other: a program started with
    // standard input closed opens its partial file there.
    const int input = ::dup(0);
    ASSERT_GE(input, 0);
    ::close(0);
    const int lowest = openEmptyPartialFile(empty);
    if (lowest > 0) ::close(lowest);
    ::dup2(input, 0);
    ::close(input);
    EXPECT_EQ(lowest, 0);
    // A new partial file is never made over an existing name or a link.
    EXPECT_LT(createPartialFile(link), 0);
    EXPECT_LT(createPartialFile(written), 0);
    EXPECT_EQ(readAll(written), "theirs");

    for (const auto& c : cases) removeEmptyPartialFile(c.path);
    EXPECT_FALSE(fs::exists(empty));
    EXPECT_TRUE(fs::is_symlink(link)) << "a link was removed";
    EXPECT_EQ(readAll(written), "theirs");
    EXPECT_TRUE(fs::is_directory(folder));
}

}  // namespace
}  // namespace file_transfer::testing
