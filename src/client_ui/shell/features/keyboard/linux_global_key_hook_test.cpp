// The global key hook on a real Xvfb with keys typed by xdotool (XTEST), the
// way a user's keys arrive while the client's windows have no focus; and the
// boss key's mute of the client's own PulseAudio stream on a null sink.
#include "client_ui/shell/features/keyboard/linux_global_key_hook.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cmath>

#include <pulse/simple.h>
#include <pulse/volume.h>

#include "client_core/config/keyboard_shortcut_store.h"
#include "client_core/config/preference_facades.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_stand_in_server.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "client_ui/shell/features/keyboard/global_key_event_handler.h"
#include "client_ui/shell/features/keyboard/keyboard_manager.h"
#include "client_ui/shell/features/keyboard/keyboard_shortcut_runtime_manager.h"
#include "client_ui/shell/support/common/playback_volume.h"
#include "client_ui/shell/support/common/qt_ui_delegate_for_tests.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "input_translation/device_kind.h"
#include "input_translation/input_translator.h"
#include "tests/support/child_process.h"
#include "tests/support/process_runtime_folder.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/system/settings_store.h"

namespace client_ui::keyboard {
namespace {

class Recorder : public BaseKeyEventHandler {
public:
    bool handleKeyEvent(bool pressed, int virtualKey, bool) override {
        events.append({pressed, virtualKey});
        return false;
    }
    QList<QPair<bool, int>> events;
};

void typeKeys(const std::string& keys) {
    const auto result = orvo_test::runProcess({"xdotool", "key", "--clearmodifiers", keys});
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

class GlobalKeyHookTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        // The boss key sets the playback volume through PulseAudio.
        orvo_test::keepProcessRuntimeFolder();
        ASSERT_TRUE(client_core::config::KeyboardShortcutStore(&settings).saveFunctionShortcuts(
            {{"boss_key", "Ctrl+Alt+B"}}, {}));
        auto* runtime = new KeyboardShortcutRuntimeManager(
            [this] { return std::optional(client_core::config::KeyboardShortcutStore(&settings)); }, nullptr);
        manager = std::make_unique<KeyboardManager>(runtime, nullptr);
        manager->registerHandler(&recorder);
        hook = std::make_unique<LinuxGlobalKeyHook>(manager.get(), nullptr);
        ASSERT_TRUE(hook->isAvailable());
        common::setPlaybackVolumeStoreForTesting(&settings);
    }
    void TearDown() override {
        common::setPlaybackVolumeStoreForTesting(nullptr);
        hook.reset();
        manager.reset();
    }
    QWidget* unfocusedWindow() {
        auto* widget = new QWidget;
        widget->setAttribute(Qt::WA_ShowWithoutActivating);
        widget->setWindowTitle(QStringLiteral("orvo hotkey test"));
        widget->resize(240, 160);
        widget->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget));
        window.reset(widget);
        return widget;
    }
    int count(bool pressed, int key) const {
        return static_cast<int>(std::count(recorder.events.begin(), recorder.events.end(), qMakePair(pressed, key)));
    }

    orvo_test::TempDir dir{"orvo-hook-"};
    utils::SettingsStore settings{dir / "setting.ini"};
    Recorder recorder;
    std::unique_ptr<KeyboardManager> manager;
    std::unique_ptr<LinuxGlobalKeyHook> hook;
    std::unique_ptr<QWidget> window;
};

TEST_F(GlobalKeyHookTest, EachStrokeArrivesOnceAsItsVirtualKey) {
    unfocusedWindow();
    ASSERT_NE(QApplication::focusWindow(), window->windowHandle());
    typeKeys("a");
    typeKeys("Escape");
    typeKeys("F5");
    ASSERT_TRUE(kit_test::waitUntil([&] { return count(false, 0x74) == 1; }));
    EXPECT_EQ(count(true, 'A'), 1);
    EXPECT_EQ(count(false, 'A'), 1);
    EXPECT_EQ(count(true, 0x1B), 1);
    EXPECT_EQ(count(true, 0x74), 1);
    EXPECT_EQ(recorder.events.size(), 6);
    // A burst typed at once: every stroke arrives, none stays in the queue.
    std::vector<std::string> burst{"xdotool", "key", "--delay", "0"};
    burst.insert(burst.end(), 40, "a");
    ASSERT_EQ(orvo_test::runProcess(burst).exitCode, 0);
    EXPECT_TRUE(kit_test::waitUntil([&] { return count(false, 'A') == 41; })) << count(false, 'A');
    EXPECT_EQ(count(true, 'A'), 41);
    // Each arrow as its own key.
    typeKeys("Left");
    typeKeys("Up");
    typeKeys("Right");
    typeKeys("Down");
    ASSERT_TRUE(kit_test::waitUntil([&] { return count(false, 0x28) == 1; }));
    for (const int arrow : {0x25, 0x26, 0x27, 0x28}) EXPECT_EQ(count(true, arrow), 1) << std::hex << arrow;
    // Without a receiver the hook opens nothing.
    EXPECT_FALSE(LinuxGlobalKeyHook(nullptr, nullptr).isAvailable());
    // The hook never maps a key the table does not know.
    EXPECT_EQ(hook->keycodeToVirtualKey(0), 0u);
    EXPECT_EQ(hook->keycodeToVirtualKey(100000), 0u);
}

// The hook's key-translation device, the last one made before this test's
// own, goes with the hook (the first device made in a process has id 0).
TEST_F(GlobalKeyHookTest, TheHooksTranslationDeviceGoesWithIt) {
    const int32_t next = createInputDevice(true, kDeviceKindWindows);
    ASSERT_GE(next, 1);
    EXPECT_EQ(destroyInputDevice(next), 0);
    hook.reset();
    EXPECT_NE(destroyInputDevice(next - 1), 0) << "the hook left its device " << next - 1 << " behind";
}

// Each side of a modifier keeps its own virtual key. (xdotool may press
// the left one too while it types the right one.)
TEST_F(GlobalKeyHookTest, LeftAndRightModifiersArriveAsTheirOwnSide) {
    unfocusedWindow();
    ASSERT_NE(QApplication::focusWindow(), window->windowHandle());
    const struct {
        const char* keysym;
        int virtualKey;
        int otherSide;
    } rows[] = {{"Shift_L", 0xA0, 0xA1}, {"Shift_R", 0xA1, -1}, {"Alt_L", 0xA4, 0xA5}, {"Alt_R", 0xA5, -1}};
    for (const auto& row : rows) {
        recorder.events.clear();
        ASSERT_EQ(orvo_test::runProcess({"xdotool", "key", row.keysym}).exitCode, 0);
        EXPECT_TRUE(kit_test::waitUntil([&] { return count(false, row.virtualKey) >= 1; })) << row.keysym;
        EXPECT_GE(count(true, row.virtualKey), 1) << row.keysym;
        EXPECT_EQ(count(true, row.otherSide), 0) << row.keysym;
    }
}

TEST_F(GlobalKeyHookTest, BossKeyTypedOutsideHidesAndRestoresTheClient) {
    QWidget* main = unfocusedWindow();
    typeKeys("ctrl+alt+b");
    ASSERT_TRUE(kit_test::waitUntil([&] { return !main->isVisible(); }));
    // The hotkey's key was taken by the global handler before the recorder.
    EXPECT_EQ(count(true, 'B'), 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !manager->globalKeyEventHandler()->bossKeyCoalescing(); }));
    typeKeys("ctrl+alt+b");
    EXPECT_TRUE(kit_test::waitUntil([&] { return main->isVisible(); }));
}

// A playback stream of this process on the default PulseAudio server.
class OwnStream {
public:
    OwnStream() {
        pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
        stream_ = pa_simple_new(nullptr, "orvo-test", PA_STREAM_PLAYBACK, nullptr, "own stream", &spec, nullptr,
                                nullptr, nullptr);
        static const char silence[4410 * 4] = {};
        if (stream_) pa_simple_write(stream_, silence, sizeof(silence), nullptr);
    }
    ~OwnStream() {
        if (stream_) pa_simple_free(stream_);
    }
    bool ok() const { return stream_ != nullptr; }

private:
    pa_simple* stream_ = nullptr;
};

// The volume of the first sink input as pactl reports it, in percent.
int streamVolumePercent(const orvo_test::PulseDaemon& pulse) {
    const auto result = pulse.pactl({"list", "sink-inputs"});
    const auto line = result.out.find("\tVolume:");
    if (line == std::string::npos) return -1;
    const auto percent = result.out.find('%', line);
    auto start = percent;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(result.out[start - 1]))) --start;
    return percent == std::string::npos ? -1 : std::stoi(result.out.substr(start, percent - start));
}

TEST_F(GlobalKeyHookTest, BossKeyMutesTheStreamsButNotTheStoredVolume) {
    orvo_test::PulseDaemon pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.error();
    pulse.exportEnvironment();
    OwnStream stream;
    ASSERT_TRUE(stream.ok());
    client_core::config::GlobalPreferences(&settings).setVolume(0.6f);
    QWidget* main = unfocusedWindow();

    typeKeys("ctrl+alt+b");
    ASSERT_TRUE(kit_test::waitUntil([&] { return !main->isVisible(); }));
    EXPECT_EQ(streamVolumePercent(pulse), 0);
    // What a crash now would leave behind: the volume the user chose.
    EXPECT_FLOAT_EQ(client_core::config::GlobalPreferences(&settings).volume(-1.0f), 0.6f);

    ASSERT_TRUE(kit_test::waitUntil([&] { return !manager->globalKeyEventHandler()->bossKeyCoalescing(); }));
    typeKeys("ctrl+alt+b");
    ASSERT_TRUE(kit_test::waitUntil([&] { return main->isVisible(); }));
    // pactl shows PulseAudio's cubic volume scale.
    const int expected =
        static_cast<int>(std::lround(100.0 * pa_sw_volume_from_linear(0.6) / static_cast<double>(PA_VOLUME_NORM)));
    EXPECT_EQ(streamVolumePercent(pulse), expected);
    EXPECT_FLOAT_EQ(client_core::config::GlobalPreferences(&settings).volume(-1.0f), 0.6f);
}

using common::testing::QtUiDelegate;

// The privacy hotkey's default binding, typed outside the client, reaches
// the local server as its IPC request.
TEST(PrivacyHotkey, TypedOutsideTheClientAsksTheServerToLeavePrivacyMode) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    orvo_test::TempDir dir{"orvo-privacy-key-"};
    const orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", (dir.path() / "data").string());
    const client_core::testing::TestIpcDiscovery discovery(dir.path());
    client_core::testing::StandInServer server(discovery.discovery());
    QtUiDelegate delegate;
    auto core = std::make_unique<client_core::ClientCore>(&delegate);
    server.start();
    core->ipcSvrProxy()->connect();
    ASSERT_TRUE(kit_test::waitUntil([&] { return core->ipcSvrProxy()->isConnected() && server.connected(); }, 10000));

    KeyboardManager manager(nullptr);
    LinuxGlobalKeyHook hook(&manager, nullptr);
    ASSERT_TRUE(hook.isAvailable());
    const auto privacyRequests = [&] {
        const auto payloads = server.received();
        return std::count_if(payloads.begin(), payloads.end(), [](const std::string& payload) {
            return payload.find("\"cmd\":10,") != std::string::npos || payload.find("\"cmd\":10}") != std::string::npos;
        });
    };
    typeKeys("ctrl+alt+o");
    typeKeys("ctrl+alt+p");
    EXPECT_TRUE(kit_test::waitUntil([&] { return privacyRequests() == 1; }));
    typeKeys("alt+p");
    QTest::qWait(100);
    EXPECT_EQ(privacyRequests(), 1);
    core->stop();
}

}  // namespace
}  // namespace client_ui::keyboard
