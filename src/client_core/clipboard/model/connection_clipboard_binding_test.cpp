/*
 * Drives two drops through the installed factory's clipboard and checks the format lists it sends
 * out. The request sender stores each list under a mutex, and the test waits for one that carries
 * the expected field. Clipboard calls that start, drop or stop run as control tasks of a
 * ClientCore, which is itself created and destroyed through the GUI thread helper.
 */
#include "client_core/clipboard/model/connection_clipboard_binding.h"

#include <gtest/gtest.h>

#include <mutex>

#include "client_core/connection/connection_clipboard.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb_display.h"
#include "utils/string/string_utils.h"

namespace client_core::clipboard {
namespace {

using namespace std::chrono_literals;

// The connection's clipboard, once installed, hands a drop to the clipboard
// with its auto-save flag, its target window flag, its screen and position.
TEST(ConnectionClipboardBindingTest, AnInstalledClipboardPassesDropsOnWithTheirFlagsAndPosition) {
    // Comes before the display check, so the registry is tested even where the rest is skipped.
    installConnectionClipboard();
    EXPECT_NE(inputDeviceRegistry(), nullptr);
    orvo_test::XvfbDisplay display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    display.exportDisplay();
    testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<ClientCore>(&gui); });
    std::shared_ptr<::Clipboard> clipboard = makeConnectionClipboard();
    ASSERT_TRUE(clipboard);
    std::mutex mutex;
    std::vector<qz_pb::ClipboardFormatListRequest> lists;
    // Requests without a format list are accepted but not kept; returning true reports each as
    // sent.
    clipboard->setRequestSender([&](const qz_pb::RpcRequest& rpc, bool) {
        std::lock_guard lock(mutex);
        if (rpc.clip_request().has_format_list()) lists.push_back(rpc.clip_request().format_list());
        return true;
    });
    clipboard->setResponseSender([](const qz_pb::RpcResponse&) { return true; });
    bool started = false;
    ASSERT_TRUE(core->runControlTaskAndWait([&] { started = clipboard->start("controller"); }, 10s));
    ASSERT_TRUE(started);

    orvo_test::TempDir dir;
    const std::vector<std::wstring> files{utils::string::utf8ToWide(dir.writeFile("dropped", "1").string())};
    auto waitForList = [&](auto matches) {
        std::optional<qz_pb::ClipboardFormatListRequest> found;
        orvo_test::waitFor([&] {
            std::lock_guard lock(mutex);
            for (const auto& list : lists) {
                // No break here, so the latest matching list wins. After 10 seconds without a
                // match the result stays empty and the caller's assertion fails.
                if (matches(list)) found = list;
            }
            return found.has_value();
        }, 10s);
        return found;
    };
    auto drop = [&](const std::wstring& destination, int32_t autoSave, bool oleDrop, int32_t screen, double x,
                    double y) {
        return core->runControlTaskAndWait(
            [&] { clipboard->initiateDragDropTransfer(files, destination, autoSave, oleDrop, screen, x, y); }, 10s);
    };
    ASSERT_TRUE(drop(L"/dest", 1, false, 0, 0, 0));
    const auto saved = waitForList([](const auto& list) { return list.has_auto_save(); });
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->auto_save().dest_path(), "/dest");
    EXPECT_FALSE(saved->has_ole_drop());

    ASSERT_TRUE(drop(L"", 0, true, 2, 3.5, 4.5));
    // The first drop's list is still stored, so this wait looks for a field which that list was
    // just shown to lack.
    const auto dropped = waitForList([](const auto& list) { return list.has_ole_drop(); });
    ASSERT_TRUE(dropped);
    // Three different values reveal a mix-up between screen, x and y; the first drop's zeros could
    // not.
    EXPECT_EQ(dropped->ole_drop().screen_id(), 2);
    EXPECT_EQ(dropped->ole_drop().target_x(), 3.5);
    EXPECT_EQ(dropped->ole_drop().target_y(), 4.5);
    EXPECT_FALSE(dropped->has_auto_save());

    ASSERT_TRUE(core->runControlTaskAndWait([&] { clipboard->stopWatcher(); }, 10s));
    // Released while the core still exists, and before the mutex and list that its sender captured
    // by reference go out of scope.
    clipboard.reset();
    gui.run([&] {
        core.reset();
        return 0;
    });
}

}  // namespace
}  // namespace client_core::clipboard
