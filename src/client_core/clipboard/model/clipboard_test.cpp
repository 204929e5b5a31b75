#include "client_core/clipboard/model/clipboard.h"
#include "client_core/clipboard/model/clipboard_pair_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <optional>

#include "client_core/clipboard/model/clipboard_formats.h"
#include "client_core/clipboard/model/clipboard_image.h"
#include "client_core/clipboard/model/clipboard_window_hold_for_tests.h"
#include "client_core/clipboard/model/non_file_clipboard.h"
#include "client_core/main/client_core.h"
#include "input_translation/input_translator.h"
#include "client_core/main/test_gui_thread.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb_display.h"

namespace client_core::clipboard {
namespace {

TEST_F(ClipboardPairTest, TextAndHtmlCrossBothWays) {
    auto copied = copyOn(left_, "UTF8_STRING", "from the controller\nline two \xE2\x82\xAC");
    EXPECT_EQ(pasteWhenOffered(right_, "UTF8_STRING"), "from the controller\nline two \xE2\x82\xAC");
    auto back = copyOn(right_, "text/html", "<b>bold</b> answer");
    const std::string html = pasteWhenOffered(left_, "text/html");
    EXPECT_NE(html.find("<!--StartFragment--><b>bold</b> answer<!--EndFragment-->"), std::string::npos) << html;
}

TEST_F(ClipboardPairTest, ImageCrossesAsPng) {
    RgbaImage image{7, 5, {}};
    for (int i = 0; i < 35; ++i) image.pixels.insert(image.pixels.end(), {uint8_t(i * 7), uint8_t(255 - i), 9, 200});
    auto copied = copyOn(right_, "image/png", encodePng(image));
    const std::string png = pasteWhenOffered(left_, "image/png");
    RgbaImage pasted;
    ASSERT_TRUE(decodePng(png, pasted));
    EXPECT_EQ(pasted.width, 7u);
    EXPECT_EQ(pasted.pixels, image.pixels) << "alpha survives the DIB on the channel";
}

TEST_F(ClipboardPairTest, LargeSelectionCrossesInBlocks) {
    std::string big(3 * 1024 * 1024, 'q');
    for (size_t i = 0; i < big.size(); i += 1000) big[i] = char('a' + (i / 1000) % 26);
    struct TextWatcher {
        std::atomic<size_t> size{0};
        void onText(std::string& text) { size = text.size(); }
    } watcher;
    const auto slot = utils::makeSignalSlot<std::string>(&watcher, &TextWatcher::onText);
    controller_->textChanged.connect(slot);
    auto copied = copyOn(left_, "UTF8_STRING", big);
    // The local text is read once for the application first; xclip serves
    // one incremental transfer at a time.
    ASSERT_TRUE(orvo_test::waitFor([&] { return watcher.size == big.size(); }, 20s));
    controller_->textChanged.disconnect(slot);
    const std::string pasted = pasteWhenOffered(right_, "UTF8_STRING");
    EXPECT_TRUE(pasted == big) << pasted.size() << " bytes pasted";
    std::lock_guard lock(mutex_);
    // UTF-16 on the channel: twice the bytes plus the NUL unit.
    const size_t channelBytes = big.size() * 2 + 2;
    EXPECT_EQ(blockSizes_.size(), (channelBytes + 131071) / 131072);
    EXPECT_TRUE(std::all_of(blockSizes_.begin(), blockSizes_.end(), [](size_t s) { return s <= 131072; }));
}

// A selection whose channel bytes fill whole blocks is announced with that
// many blocks, and one byte more with one block more.
TEST_F(ClipboardPairTest, ASelectionOfWholeBlocksIsAnnouncedWithTheirCount) {
    struct Case {
        size_t characters;  // UTF-16 on the channel: two bytes each and the NUL unit
        size_t blocks;
    };
    for (const Case& c : {Case{65535, 1}, Case{65536, 2}}) {
        SCOPED_TRACE(c.characters);
        const std::string text(c.characters, char('a' + c.blocks));
        {
            std::lock_guard lock(mutex_);
            blockSizes_.clear();
        }
        auto copied = copyOn(left_, "UTF8_STRING", text);
        EXPECT_TRUE(pasteWhenOffered(right_, "UTF8_STRING") == text);
        // The sender paces its blocks: a task queued a pace after the last
        // one runs after any block that would still follow it.
        onControl([] {});
        std::promise<void> paced;
        core_->postControlTask([&paced] { paced.set_value(); }, 2 * NonFileClipboard::kBlockPacingMs);
        ASSERT_EQ(paced.get_future().wait_for(10s), std::future_status::ready);
        std::lock_guard lock(mutex_);
        EXPECT_EQ(blockSizes_.size(), c.blocks);
        EXPECT_EQ(blockSizes_.empty() ? 0 : blockSizes_.front(), std::min<size_t>(c.characters * 2 + 2, 131072));
    }
}

// Toward a macOS peer the local formats are announced under its type names.
TEST_F(ClipboardPairTest, ListsToAMacPeerCarryItsTypeNames) {
    const int32_t local = createInputDevice(true, 0);
    const int32_t remote = createInputDevice(false, 3);
    onControl([&] { controlled_->setPeerDevices(local, remote, 4); });
    const auto lastListNames = [&] {
        std::lock_guard lock(mutex_);
        std::vector<std::string> names;
        size_t list = 0;
        for (const qz_pb::ClipboardRequest& request : requests_) {
            if (!request.has_format_list() || listSenders_[list++] != controlled_.get()) continue;
            names.clear();
            for (const qz_pb::ClipboardFormat& f : request.format_list().formats()) names.push_back(f.name());
        }
        return names;
    };
    auto copied = copyOn(right_, "UTF8_STRING", "to a mac");
    EXPECT_TRUE(orvo_test::waitFor([&] {
        const std::vector<std::string> names = lastListNames();
        return std::find(names.begin(), names.end(), "public.utf16-plain-text") != names.end();
    }, 10s));
    onControl([&] { controlled_->setPeerDevices(0, 0, 0); });
    destroyInputDevice(local);
    destroyInputDevice(remote);
}

// A macOS peer asks for data under the type name and id it was announced:
// the name picks the local format, so the HTML copied here is what it gets.
TEST_F(ClipboardPairTest, AMacPeersAskIsAnsweredWithTheFormatItsNameAnnounced) {
    const int32_t local = createInputDevice(true, 0);
    const int32_t remote = createInputDevice(false, 3);
    onControl([&] { controlled_->setPeerDevices(local, remote, 4); });
    // The id the last list from this side gave "public.html".
    const auto announcedHtmlId = [&]() -> std::optional<uint32_t> {
        std::lock_guard lock(mutex_);
        std::optional<uint32_t> id;
        size_t list = 0;
        for (const qz_pb::ClipboardRequest& request : requests_) {
            if (!request.has_format_list() || listSenders_[list++] != controlled_.get()) continue;
            id.reset();
            for (const qz_pb::ClipboardFormat& f : request.format_list().formats()) {
                if (f.name() == "public.html") id = f.id();
            }
        }
        return id;
    };
    auto copied = copyOn(right_, "text/html", "<i>for the mac</i>");
    ASSERT_TRUE(orvo_test::waitFor([&] { return announcedHtmlId().has_value(); }, 10s));
    qz_pb::ClipboardRequest ask;
    ask.mutable_format_data_ask()->set_format_id(*announcedHtmlId());
    ask.mutable_format_data_ask()->set_format_name("public.html");
    ask.mutable_format_data_ask()->set_block_key("mac-ask");
    onControl([&] { controlled_->handleClipRequest(7001, ask); });
    std::string answered;
    EXPECT_TRUE(orvo_test::waitFor([&] {
        std::lock_guard lock(mutex_);
        for (const qz_pb::ClipboardRequest& request : requests_) {
            if (request.has_data_block() && request.data_block().block_key() == "mac-ask") {
                answered = request.data_block().data();
                return true;
            }
        }
        return false;
    }, 10s));
    EXPECT_NE(answered.find("<i>for the mac</i>"), std::string::npos) << answered;
    onControl([&] { controlled_->setPeerDevices(0, 0, 0); });
    destroyInputDevice(local);
    destroyInputDevice(remote);
}

TEST_F(ClipboardPairTest, SyncBlockedSideIgnoresListsButStillAnswers) {
    onControl([&] { controlled_->setClipboardSyncBlocked(true); });
    auto copied = copyOn(left_, "UTF8_STRING", "blocked text");
    // The controller's format list is answered (no wait), but not offered.
    ASSERT_TRUE(orvo_test::waitFor([&] { return pasteOn(left_, "UTF8_STRING").out == "blocked text"; }, 10s));
    EXPECT_NE(pasteOn(right_, "UTF8_STRING").out, "blocked text");
    auto local = copyOn(right_, "UTF8_STRING", "controlled text");
    ASSERT_TRUE(orvo_test::waitFor([&] { return pasteOn(right_, "UTF8_STRING").out == "controlled text"; }, 10s));
    // Unblocking reads the controlled side's clipboard again and announces
    // it; the controller offers it in place of its own. A copy made before
    // that announcement has arrived would be taken over by it.
    onControl([&] { controlled_->setClipboardSyncBlocked(false); });
    EXPECT_EQ(pasteUntil(left_, "UTF8_STRING", "controlled text"), "controlled text");
    auto again = copyOn(left_, "UTF8_STRING", "after unblocking");
    EXPECT_EQ(pasteUntil(right_, "UTF8_STRING", "after unblocking"), "after unblocking");
}

// Files copied while file transfer is blocked are not announced to the
// peer, in either of the spellings file managers copy them in; unblocked,
// the same copies are.
TEST_F(ClipboardPairTest, FilesCopiedWhileFileTransferIsBlockedAreNotAnnounced) {
    orvo_test::TempDir source("orvo-clip-blocked-");
    const std::string uri = "file://" + source.writeFile("a.txt", "a\n").string();
    const struct {
        const char* target;
        std::string text;
        bool blocked;
    } cases[] = {
        {"x-special/gnome-copied-files", "copy\n" + uri, true},
        {"text/uri-list", uri + "\n", true},
        {"x-special/gnome-copied-files", "copy\n" + uri, false},
        {"text/uri-list", uri + "\n", false},
    };
    // The formats of the last list the controlled side sent.
    const auto lastList = [&] {
        std::lock_guard lock(mutex_);
        const qz_pb::ClipboardRequest* last = nullptr;
        size_t list = 0;
        for (const qz_pb::ClipboardRequest& request : requests_) {
            if (!request.has_format_list()) continue;
            if (listSenders_[list++] == controlled_.get()) last = &request;
        }
        std::vector<std::pair<uint32_t, std::string>> formats;
        if (last) {
            for (const qz_pb::ClipboardFormat& f : last->format_list().formats()) formats.emplace_back(f.id(), f.name());
        }
        return formats;
    };
    const auto lastListHasFiles = [&] {
        const auto formats = lastList();
        return std::any_of(formats.begin(), formats.end(), [](const auto& f) {
            return f.first == kFormatFileList || f.first == kFormatFileContents || f.second == "FileGroupDescriptorW" ||
                   f.second == "FileContents";
        });
    };
    // Files are announced as the file list and its contents, and nothing else.
    const std::vector<std::pair<uint32_t, std::string>> fileFormats = {{kFormatFileList, "FileGroupDescriptorW"},
                                                                       {kFormatFileContents, "FileContents"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + (c.blocked ? ", blocked" : ", allowed"));
        setFileTransferBlocked(controlled_, c.blocked);
        const size_t lists = formatListsFrom(controlled_);
        auto copied = copyOn(right_, c.target, c.text);
        if (c.blocked) {
            ASSERT_TRUE(orvo_test::waitFor([&] { return formatListsFrom(controlled_) > lists; }, 10s));
            onControl([] {});
            EXPECT_FALSE(lastListHasFiles());
        } else {
            // Unblocking reads the clipboard again: the copy's list may
            // follow the re-read's.
            EXPECT_TRUE(orvo_test::waitFor([&] { return lastList() == fileFormats; }, 10s))
                << ::testing::PrintToString(lastList());
        }
    }
}

// While file transfer is blocked, a local clipboard offering targets named
// like the file formats of the peer's platform announces none of them, in
// any letter case; allowed, such a name is announced like any other.
TEST_F(ClipboardPairTest, FileFormatNamesAreNotAnnouncedWhileFileTransferIsBlocked) {
    const struct {
        const char* target;
        bool blocked;
    } cases[] = {
        {"FileName", true},
        {"shell idlist array", true},
        {"FileGroupDescriptorW", true},
        {"FileName", false},
    };
    // The format names of the lists the controlled side sent after its
    // first `skipped` ones.
    const auto namesSentAfter = [&](size_t skipped) {
        std::lock_guard lock(mutex_);
        std::vector<std::string> names;
        size_t list = 0;
        for (const qz_pb::ClipboardRequest& request : requests_) {
            if (!request.has_format_list() || listSenders_[list++] != controlled_.get()) continue;
            if (list <= skipped) continue;
            for (const qz_pb::ClipboardFormat& f : request.format_list().formats()) names.push_back(f.name());
        }
        return names;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + (c.blocked ? ", blocked" : ", allowed"));
        setFileTransferBlocked(controlled_, c.blocked);
        const size_t lists = formatListsFrom(controlled_);
        auto copied = copyOn(right_, c.target, "data");
        // Once the window has read the copy's targets, the change it raised
        // and the list send that change posts run on the control thread.
        ASSERT_TRUE(orvo_test::waitFor([&] {
            const std::vector<qz_pb::ClipboardFormat> formats = controlled_->window().availableFormats();
            return std::any_of(formats.begin(), formats.end(),
                               [&](const qz_pb::ClipboardFormat& f) { return f.name() == c.target; });
        }, 10s));
        ASSERT_TRUE(orvo_test::waitFor([&] { return formatListsFrom(controlled_) > lists; }, 10s));
        onControl([] {});
        onControl([] {});
        const std::vector<std::string> names = namesSentAfter(lists);
        if (c.blocked) {
            for (const std::string& name : names) EXPECT_FALSE(isFileFormatName(name.c_str())) << name;
        } else {
            EXPECT_NE(std::find(names.begin(), names.end(), c.target), names.end());
        }
    }
}

// Files the peer announces are offered here as a file list only while file
// transfer is allowed on this side.
TEST_F(ClipboardPairTest, APeersFilesAreOfferedOnlyWhileFileTransferIsAllowedHere) {
    orvo_test::TempDir source("orvo-clip-offered-");
    const std::string uri = "file://" + source.writeFile("a.txt", "a\n").string();
    // A round trip through the controller window's thread.
    const auto windowIdle = [&] {
        auto done = std::make_shared<std::promise<void>>();
        controller_->window().readData(kFormatUnicodeText, [done](bool, std::string) { done->set_value(); });
        return done->get_future().wait_for(10s) == std::future_status::ready;
    };
    for (const bool blocked : {true, false}) {
        SCOPED_TRACE(blocked ? "blocked" : "allowed");
        onControl([&] { controller_->setFileTransferBlocked(blocked); });
        const size_t lists = formatListsFrom(controlled_);
        auto copied = copyOn(right_, "x-special/gnome-copied-files", "copy\n" + uri);
        ASSERT_TRUE(orvo_test::waitFor([&] { return formatListsFrom(controlled_) > lists; }, 10s));
        onControl([] {});
        ASSERT_TRUE(windowIdle());
        const auto offersFiles = [&] {
            return pasteOn(left_, "TARGETS").out.find("text/uri-list\n") != std::string::npos;
        };
        if (blocked) {
            EXPECT_FALSE(offersFiles());
        } else {
            EXPECT_TRUE(orvo_test::waitFor(offersFiles, 10s));
        }
    }
}

// Text the peer sends while the clipboard is stopped is dropped: started
// again, the clipboard holds nothing of it; running, the same text is
// offered locally.
TEST_F(ClipboardPairTest, RemoteTextHandedToAStoppedClipboardIsDropped) {
    // A round trip through the window's thread: whatever was queued for it
    // before has run.
    const auto windowIdle = [&] {
        auto done = std::make_shared<std::promise<void>>();
        controlled_->window().readData(kFormatUnicodeText, [done](bool, std::string) { done->set_value(); });
        return done->get_future().wait_for(10s) == std::future_status::ready;
    };
    onControl([&] { controlled_->stopWatcher(); });
    controlled_->setRemoteText("sent while stopped");
    startOn(right_, controlled_, "controlled");
    ASSERT_TRUE(windowIdle());
    EXPECT_NE(pasteOn(right_, "UTF8_STRING").out, "sent while stopped");
    controlled_->setRemoteText("sent while running");
    EXPECT_EQ(pasteUntil(right_, "UTF8_STRING", "sent while running"), "sent while running");
    controlled_->setRemoteText("");
    ASSERT_TRUE(windowIdle());
    EXPECT_EQ(pasteOn(right_, "UTF8_STRING").out, "sent while running") << "empty text leaves the clipboard as it is";
}

TEST_F(ClipboardPairTest, ChangeSeenBeforeAnAppliedPeerListIsNotAnnounced) {
    onControl([&] { controlled_->setClipboardSyncBlocked(true); });
    {
        // The controlled side's clipboard ends up owned by nobody.
        auto local = copyOn(right_, "UTF8_STRING", "gone");
        ASSERT_TRUE(orvo_test::waitFor([&] { return pasteOn(right_, "UTF8_STRING").out == "gone"; }, 10s));
    }
    ASSERT_TRUE(orvo_test::waitFor([&] { return pasteOn(right_, "TARGETS").exitCode != 0; }, 10s));
    // The controlled window's thread is held, so that the unblock's re-read
    // of that empty clipboard runs only after the controller's newer list
    // was applied, while the offer of that list still waits behind it.
    ClipboardWindowHold hold(controlled_->window());
    ASSERT_TRUE(hold.held());
    onControl([&] { controlled_->setClipboardSyncBlocked(false); });
    const size_t controllerLists = formatListsFrom(controller_);
    auto copied = copyOn(left_, "UTF8_STRING", "newest copy");
    ASSERT_TRUE(orvo_test::waitFor([&] { return formatListsFrom(controller_) > controllerLists; }, 10s));
    onControl([] {});
    const size_t controlledLists = formatListsFrom(controlled_);
    hold.release();
    EXPECT_EQ(pasteWhenOffered(right_, "UTF8_STRING"), "newest copy");
    EXPECT_EQ(formatListsFrom(controlled_), controlledLists) << "the empty clipboard seen before was announced";
}

TEST(ClipboardCoreTest, SendsNothingUntilStartedAndNumbersRequestsFromOne) {
    testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<ClientCore>(&gui); });
    auto clipboard = std::make_shared<Clipboard>();
    std::vector<uint64_t> ids;
    qz_pb::ClipboardRequest request;
    request.mutable_format_list();
    uint64_t id = 0;
    EXPECT_FALSE(clipboard->sendRequest(request, &id)) << "no sender, not running";
    clipboard->setRequestSender([&](const qz_pb::RpcRequest& rpc, bool) {
        ids.push_back(rpc.request_header().request_id());
        return true;
    });
    EXPECT_FALSE(clipboard->sendRequest(request, &id)) << "not running";
    std::vector<uint64_t> answered;
    clipboard->setResponseSender([&](const qz_pb::RpcResponse& rpc) {
        answered.push_back(rpc.response_header().request_id());
        return true;
    });
    orvo_test::XvfbDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    display.exportDisplay();
    bool started = false;
    ASSERT_TRUE(core->runControlTaskAndWait([&] { started = clipboard->start("controlled"); }, 10s));
    ASSERT_TRUE(started);
    ASSERT_TRUE(core->runControlTaskAndWait([&] {
        EXPECT_TRUE(clipboard->sendRequest(request, &id));
        // An incoming id above 2^31 - 1 arrives as its low 32 bits, signed, and goes back sign-extended.
        qz_pb::ClipboardRequest saved;
        saved.mutable_auto_save_complete()->set_total_count(2);
        clipboard->handleClipRequest(int32_t(uint32_t(0x80000005u)), saved);
        clipboard->stopWatcher();
        clipboard->stopWatcher();
    }, 10s));
    EXPECT_NE(std::find(answered.begin(), answered.end(), uint64_t(int64_t(int32_t(0x80000005u)))), answered.end());
    // The refused sends consumed no id: the first one issued is 1, then one more each.
    ASSERT_FALSE(ids.empty());
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], i + 1);
    EXPECT_EQ(ids.back(), id);
    clipboard.reset();
    gui.run([&] {
        core.reset();
        return 0;
    });
}

}  // namespace
}  // namespace client_core::clipboard
