#include "server_core/business/video/linux_desktop_binding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

#include "platform/desktop_access/test_main_runner.h"
#include "server_core/business/video/video_test_fakes.h"
#include "utils/log/log_test_util.h"

namespace host::business::video {
namespace {

using platform::LinuxControlInput;
using platform::LinuxControlInputType;

shared::streaming::ScreenSource screen(std::int32_t id, const wchar_t* name, int width, int height) {
    shared::streaming::ScreenSource source;
    source.id = id;
    source.identity.name = name;
    source.current = {0, 0, width, height, width, height};
    return source;
}

std::string describe(const LinuxControlInput& input) {
    std::string text = std::to_string(input.type) + ":" + std::to_string(input.code) + (input.pressed ? "+" : "-");
    if (input.x || input.y) text += "@" + std::to_string(input.x) + "," + std::to_string(input.y);
    if (input.lockState) text += *input.lockState ? "[on]" : "[off]";
    return text;
}

using testing::RecordingDesktopAccess;
using namespace std::chrono_literals;

class LinuxDesktopBindingTest : public ::testing::Test {
protected:
    LinuxDesktopBindingTest() {
        auto access = std::make_unique<RecordingDesktopAccess>();
        desktop_ = access.get();
        binding_ = std::make_unique<LinuxDesktopBinding>(connection_, streaming_, main_, std::move(access));
        binding_->start();
        connection_.connect(5);
    }

    void prepare(std::int32_t id = 1) {
        int sourceId = -1;
        ASSERT_TRUE(binding_->prepareCapture(screens_, id, sourceId));
        binding_->setScreenCaptured(true, id);
    }

    // Injected actions of one message, as text.
    std::vector<std::string> run(const std::string& json, bool expected = true) {
        desktop_->inputs_.clear();
        EXPECT_EQ(binding_->handleControlInput(5, json), expected) << json;
        std::vector<std::string> out;
        for (const auto& input : desktop_->inputs_) out.push_back(describe(input));
        return out;
    }

    platform::testing::TestMainRunner main_;
    testing::FakeConnection connection_;
    testing::FakeStreamingServices streaming_;
    RecordingDesktopAccess* desktop_ = nullptr;
    std::unique_ptr<LinuxDesktopBinding> binding_;
    std::vector<shared::streaming::ScreenSource> screens_{screen(1, L"DP-1", 1920, 1080), screen(2, L"DP-2", 1280, 1024)};
};

using Inputs = std::vector<std::string>;

TEST_F(LinuxDesktopBindingTest, TranslatesControlInput) {
    prepare();
    EXPECT_EQ(run(R"({"action":"kbd_press","key":65})"), Inputs{"0:65+"});
    EXPECT_EQ(run(R"({"action":"kbd_press","key":1})"), Inputs{"0:1+"}) << "lowest key code";
    EXPECT_EQ(run(R"({"action":"kbd_release","key":255})"), Inputs{"0:255-"}) << "highest key code";
    EXPECT_EQ(run(R"({"action":"kbd_press","key":0})", false), Inputs{});
    EXPECT_EQ(run(R"({"action":"kbd_press","key":256})", false), Inputs{});
    EXPECT_EQ(run(R"({"action":"kbd_press","key":"65"})", false), Inputs{}) << "strict integers";
    EXPECT_EQ(run(R"({"action":"kbd_release","key":144,"lockkeysstatus":128})"), Inputs{"0:144-[on]"});
    EXPECT_EQ(run(R"({"action":"kbd_press","key":144,"lockkeysstatus":1})"), Inputs{"0:144+[off]"});
    EXPECT_EQ(run(R"({"action":"kbd_press","key":144,"lockkeysstatus":300})", false), Inputs{});
    EXPECT_EQ(run(R"({"action":"kbd_press","key":20,"status_key_value":129})"), Inputs{"0:20+[on]"});
    EXPECT_EQ(run(R"({"action":"kbd_press","key":145,"status_key_value":128})"), Inputs{"0:145+[on]"});
    EXPECT_EQ(run(R"({"action":"kbd_press","key":146,"status_key_value":128})"), Inputs{"0:146+"})
        << "not a lock key: its status is no lock state";
    // The controller's button bits name X11 buttons: left, right, middle, back, forward.
    for (const auto& [bit, button] : {std::pair{1, 1}, std::pair{2, 3}, std::pair{16, 2}, std::pair{32, 8},
                                      std::pair{64, 9}}) {
        EXPECT_EQ(run(R"({"action":"mouse_press","button":)" + std::to_string(bit) + "}"),
                  Inputs{"2:" + std::to_string(button) + "+"})
            << bit;
    }
    EXPECT_EQ(run(R"({"action":"mouse_click","button":4})", false), Inputs{});
    EXPECT_EQ(run(R"({"action":"mouse_click","button":16})"), (Inputs{"2:2+", "2:2-"}));
    EXPECT_EQ(run(R"({"action":"mouse_press","button":64})"), Inputs{"2:9+"});
    EXPECT_EQ(run(R"({"action":"mouse_move_absolute","abs_x":1,"abs_y":0.5})"), Inputs{"3:0-@1919,540"});
    EXPECT_EQ(run(R"({"action":"mouse_move_absolute","abs_x":1.5,"abs_y":0})", false), Inputs{});
    EXPECT_EQ(run(R"({"action":"mouse_move_relative","delta_x":32768,"delta_y":0})", false), Inputs{});
    EXPECT_EQ(run(R"({"action":"mouse_move_relative","delta_x":0,"delta_y":-32768})", false), Inputs{});
    EXPECT_EQ(run(R"({"action":"mouse_move_relative","delta_x":-32768,"delta_y":0})", false), Inputs{});
    EXPECT_EQ(run(R"({"action":"mouse_move_relative","delta_x":-32767,"delta_y":32767})"), Inputs{"4:0-@-32767,32767"});
    EXPECT_EQ(run(R"({"action":"mouse_move_relative","delta_x":-3})", false), Inputs{});
    EXPECT_EQ(run(R"({"action":"mouse_move_relative","delta_x":-3,"delta_y":4})"), Inputs{"4:0-@-3,4"});
    EXPECT_EQ(run(R"({"action":"mouse_scroll","delta_y":-1200})"), Inputs{"5:0-@0,-1200"});
    EXPECT_EQ(run(R"({"action":"mouse_scroll"})", false), Inputs{});
    EXPECT_EQ(run(R"({"action":"mouse_scroll","delta_x":1201})", false), Inputs{});
    EXPECT_EQ(run(R"({"action":"dance"})", false), Inputs{});
    EXPECT_EQ(run(R"({"action":"reset"})"), Inputs{});
    EXPECT_EQ(desktop_->releases_.back(), "");

    EXPECT_EQ(run(R"({"action":"text_input","content":"ls"})"), Inputs{});
    EXPECT_EQ(desktop_->texts_, std::vector<std::string>{"ls"});
    EXPECT_EQ(desktop_->targets_.back(), "DP-1");
}

// An absolute position is a fraction of the screen on each side, ends included.
TEST_F(LinuxDesktopBindingTest, AbsolutePositionsStayWithinTheScreen) {
    prepare();
    const std::pair<std::string, Inputs> cases[] = {
        {R"("abs_x":0,"abs_y":0)", Inputs{"3:0-"}},
        {R"("abs_x":1,"abs_y":1)", Inputs{"3:0-@1919,1079"}},
        {R"("abs_x":-0.001,"abs_y":0.5)", Inputs{}},
        {R"("abs_x":0.5,"abs_y":-0.001)", Inputs{}},
        {R"("abs_x":1.001,"abs_y":0.5)", Inputs{}},
        {R"("abs_x":0.5,"abs_y":1.001)", Inputs{}},
        {R"("abs_x":"0.5","abs_y":0.5)", Inputs{}},
        {R"("abs_x":0.5)", Inputs{}},
        {R"("abs_y":0.5)", Inputs{}},
    };
    for (const auto& [fields, expected] : cases) {
        EXPECT_EQ(run(R"({"action":"mouse_move_absolute",)" + fields + "}", !expected.empty()), expected) << fields;
    }
}

TEST_F(LinuxDesktopBindingTest, CombinationKeysUndoAPartialPress) {
    prepare();
    const char* pressBad =
        R"({"action":"combination_keys_press","input_keys":"[{\"input_device\":\"keyboard\",\"input_code\":17},{\"input_device\":\"keyboard\",\"input_code\":300}]"})";
    EXPECT_EQ(run(pressBad, false), (Inputs{"0:17+", "0:17-"}));
    const char* mixed =
        R"({"action":"combination_keys_press","input_keys":"[{\"input_device\":\"pen\",\"input_code\":1},{\"input_device\":\"mouse\",\"input_code\":2},{\"input_device\":\"keyboard\",\"input_code\":16}]"})";
    EXPECT_EQ(run(mixed), (Inputs{"2:3+", "0:16+"}));
    EXPECT_EQ(run(R"({"action":"combination_keys_release","input_keys":""})"), Inputs{});
    EXPECT_EQ(run(R"({"action":"combination_keys_release","input_keys":"[1]"})", false), Inputs{});
    desktop_->refuseCode_ = 86;
    const char* ctrlV =
        R"({"action":"combination_keys_press","input_keys":"[{\"input_device\":\"keyboard\",\"input_code\":17},{\"input_device\":\"keyboard\",\"input_code\":86}]"})";
    EXPECT_EQ(run(ctrlV, false), (Inputs{"0:17+", "0:86+", "0:17-"}));
    desktop_->refuseCode_ = 0;
    // Key codes run from 1 to 255; one outside is pressed as no key, which is refused.
    for (const auto& [code, taken] : {std::pair{1, true}, std::pair{255, true}, std::pair{0, false}, std::pair{256, false}}) {
        const std::string press =
            R"({"action":"combination_keys_press","input_keys":"[{\"input_device\":\"keyboard\",\"input_code\":17},{\"input_device\":\"keyboard\",\"input_code\":)" +
            std::to_string(code) + R"(}]"})";
        const Inputs expected = taken ? Inputs{"0:17+", "0:" + std::to_string(code) + "+"} : Inputs{"0:17+", "0:17-"};
        EXPECT_EQ(run(press, taken), expected) << code;
    }
}

// A controller's flood of input it cannot have meant is refused message by
// message but counted in the log, not written line by line.
TEST_F(LinuxDesktopBindingTest, AFloodOfUnreadableInputIsCountedInTheLog) {
    constexpr int kFlood = 10000;
    prepare();
    const std::string unreadable = R"({"action":"combination_keys_release","input_keys":"[1]"})";
    orvo_test::StderrCapture capture;
    for (int i = 0; i < kFlood; ++i) ASSERT_FALSE(binding_->handleControlInput(5, unreadable));
    const std::string log = capture.finish();
    const std::string line = "linux_control_input result=failed reason=invalid_payload";
    std::size_t lines = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++lines;
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, kFlood / 100 + 1);
    EXPECT_EQ(run(R"({"action":"kbd_press","key":65})"), Inputs{"0:65+"}) << "input after the flood is taken";
}

TEST_F(LinuxDesktopBindingTest, InputNeedsTheActiveControllingConnection) {
    EXPECT_FALSE(binding_->onRawControlMessage({5, 0, nullptr})) << "nothing prepared yet";
    prepare();
    const std::string move = R"({"action":"mouse_move_relative","delta_x":1,"delta_y":1})";
    EXPECT_FALSE(binding_->handleControlInput(6, move)) << "another handle";
    connection_.connect(5, false);
    EXPECT_FALSE(binding_->handleControlInput(5, move)) << "view-only";
    desktop_->inputs_.clear();
    binding_->syncLockKeyState(5, 20, true);
    binding_->syncLockKeyState(5, 144, true);
    EXPECT_TRUE(desktop_->inputs_.empty()) << "a view-only controller sets no lock key either";
    connection_.connect(5, true);
    EXPECT_TRUE(binding_->handleControlInput(5, move));
    // The capture was prepared for connection 5: a controller that came
    // after it moves nothing until it prepares its own.
    connection_.connect(7, true);
    EXPECT_FALSE(binding_->handleControlInput(7, move)) << "not the prepared controller";
    connection_.connect(5, true);

    // A message queued before a reset never runs.
    const foundation::RawControlMessage message{5, move.size(), reinterpret_cast<const std::uint8_t*>(move.data())};
    desktop_->inputs_.clear();
    EXPECT_TRUE(binding_->onRawControlMessage(message));
    binding_->reset();
    main_.runAll();
    EXPECT_TRUE(desktop_->inputs_.empty());
    EXPECT_FALSE(binding_->onRawControlMessage(message));

    prepare();
    EXPECT_TRUE(binding_->onRawControlMessage(message));
    main_.runAll();
    EXPECT_EQ(desktop_->inputs_.size(), 1u);
}

Inputs injected(const RecordingDesktopAccess& desktop) {
    Inputs done;
    for (const auto& input : desktop.inputs_) done.push_back(describe(input));
    return done;
}

TEST_F(LinuxDesktopBindingTest, DragDropPasteClicksThenPastesWithoutHoldingTheLoop) {
    main_.keepDelayed(true);
    prepare();
    binding_->execDragDropPaste(1, 0.5, 1.0);
    binding_->execDragDropPaste(2, 0.5, 0.5);  // not prepared: skipped
    binding_->execDragDropPaste(1, 1.5, 0.5);  // outside: skipped
    main_.runAll();
    // The click is done; the pauses before Ctrl and its release are the loop's.
    EXPECT_EQ(injected(*desktop_), (Inputs{"3:0-@960,1079", "2:1+", "2:1-"}));

    binding_->execDragDropPaste(1, 0, 0);  // while one runs: skipped
    EXPECT_EQ(main_.runWithDelays(), (std::vector<std::chrono::milliseconds>{100ms, 50ms}));
    EXPECT_EQ(injected(*desktop_), (Inputs{"3:0-@960,1079", "2:1+", "2:1-", "0:17+", "0:86+", "0:86-", "0:17-"}));

    // A refused step releases what the paste may hold on that screen.
    desktop_->inputs_.clear();
    desktop_->releases_.clear();
    desktop_->refuseCode_ = 86;
    binding_->execDragDropPaste(1, 0, 0);
    main_.runWithDelays();
    EXPECT_EQ(desktop_->inputs_.size(), 5u);
    EXPECT_EQ(desktop_->releases_, std::vector<std::string>{"DP-1"});

    // The controller leaving during a pause ends the paste there; the next one runs whole.
    desktop_->refuseCode_ = 0;
    desktop_->inputs_.clear();
    desktop_->releases_.clear();
    binding_->execDragDropPaste(1, 0, 0);
    main_.runAll();
    connection_.connect(0);
    main_.runWithDelays();
    EXPECT_EQ(desktop_->inputs_.size(), 3u);
    EXPECT_EQ(desktop_->releases_, std::vector<std::string>{"DP-1"});
    connection_.connect(5);
    desktop_->inputs_.clear();
    binding_->execDragDropPaste(1, 0, 0);
    main_.runWithDelays();
    EXPECT_EQ(desktop_->inputs_.size(), 7u);
}

TEST_F(LinuxDesktopBindingTest, DragDropPasteOnlyWithinTheScreen) {
    prepare();
    const double nan = std::nan("");
    for (const auto& [x, y] : {std::pair{-0.001, 0.5}, std::pair{0.5, -0.001}, std::pair{1.001, 0.5},
                               std::pair{0.5, 1.001}, std::pair{nan, 0.5}, std::pair{0.5, nan}}) {
        binding_->execDragDropPaste(1, x, y);
        main_.runAll();
        EXPECT_EQ(injected(*desktop_), Inputs{}) << x << "," << y;
    }
    binding_->execDragDropPaste(1, 1, 0);
    main_.runAll();
    EXPECT_EQ(injected(*desktop_), (Inputs{"3:0-@1919,0", "2:1+", "2:1-"})) << "both ends are on the screen";
}

TEST_F(LinuxDesktopBindingTest, ADragDropPasteTheLoopRefusesToWaitForReleasesWhatItHolds) {
    prepare();  // delayed posts refused
    binding_->execDragDropPaste(1, 0, 0);
    main_.runAll();
    EXPECT_EQ(desktop_->inputs_.size(), 3u);
    EXPECT_EQ(desktop_->releases_, std::vector<std::string>{"DP-1"});
    main_.keepDelayed(true);
    binding_->execDragDropPaste(1, 0, 0);  // the refused one is over
    main_.runWithDelays();
    EXPECT_EQ(desktop_->inputs_.size(), 10u);
}

TEST_F(LinuxDesktopBindingTest, PrepareCaptureFailuresAndLockKeysWaitingForIt) {
    int sourceId = -1;
    std::error_code error;
    EXPECT_FALSE(binding_->prepareCapture(screens_, 9, sourceId, nullptr, &error));
    EXPECT_EQ(error, std::error_code(EINVAL, std::generic_category()));
    screens_[1].current.width = 1024;  // the desktop opens DP-2 at another size
    EXPECT_FALSE(binding_->prepareCapture(screens_, 2, sourceId, nullptr, &error));
    EXPECT_EQ(error, std::error_code(EOPNOTSUPP, std::generic_category()));

    binding_->syncLockKeyState(5, 144, true);
    binding_->syncLockKeyState(5, 20, false);
    binding_->syncLockKeyState(5, 20, true);
    binding_->syncLockKeyState(5, 65, true);  // not a lock key
    EXPECT_TRUE(desktop_->inputs_.empty());
    prepare();
    ASSERT_EQ(desktop_->inputs_.size(), 2u);
    EXPECT_EQ(describe(desktop_->inputs_[0]), "1:20+");
    EXPECT_EQ(describe(desktop_->inputs_[1]), "1:144+");

    // The last captured screen leaving releases everything, not only its own.
    desktop_->releases_.clear();
    binding_->setScreenCaptured(false, 1);
    EXPECT_EQ(desktop_->releases_, std::vector<std::string>{""});

    auto noDesktop = std::make_unique<LinuxDesktopBinding>(connection_, streaming_, main_, nullptr);
    noDesktop->start();
    EXPECT_FALSE(noDesktop->prepareCapture(screens_, 1, sourceId, nullptr, &error));
    EXPECT_EQ(error, std::error_code(EACCES, std::generic_category()));
    EXPECT_FALSE(noDesktop->startCursorObservation([](platform::LinuxCursorSnapshot) {}, error));
    EXPECT_EQ(error.value(), EOPNOTSUPP);
}

TEST_F(LinuxDesktopBindingTest, DesktopChangesAndLostTargets) {
    prepare(1);
    prepare(2);
    int changes = 0;
    struct Counter {
        int* count;
        void onChange() { ++*count; }
    } counter{&changes};
    binding_->desktopTargetsChanged().connect(utils::makeSignalSlot<>(&counter, &Counter::onChange));

    // A change naming a target that is still open changes nothing.
    platform::LinuxDesktopChange stillOpen{"DP-1", std::make_error_code(std::errc::no_such_device)};
    desktop_->desktopChanged.emit(nullptr, stillOpen);
    EXPECT_EQ(changes, 0);
    desktop_->open_.erase("DP-2");
    platform::LinuxDesktopChange gone{"DP-2", std::make_error_code(std::errc::no_such_device)};
    desktop_->desktopChanged.emit(nullptr, gone);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(binding_->lostCaptureTargets(screens_, {1, 2, 3}), (std::vector<std::int32_t>{2, 3}));
    EXPECT_TRUE(binding_->handleControlInput(5, R"({"action":"reset"})")) << "DP-1 still takes input";
    // The closed screen was the current one: input moves to DP-1, at DP-1's size.
    EXPECT_EQ(run(R"({"action":"mouse_move_absolute","abs_x":1,"abs_y":1})"), Inputs{"3:0-@1919,1079"});
    EXPECT_EQ(desktop_->targets_.back(), "DP-1");
    EXPECT_EQ(run(R"({"action":"mouse_move_absolute","abs_x":1,"abs_y":1,"screen_id":2})", false), Inputs{})
        << "a move aimed at the closed screen";
    binding_->execDragDropPaste(2, 0.5, 0.5);
    main_.runAll();
    EXPECT_TRUE(desktop_->inputs_.empty()) << "no paste on the closed screen";

    platform::LinuxDesktopChange lost{"", std::make_error_code(std::errc::connection_reset)};
    desktop_->desktopChanged.emit(nullptr, lost);
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(binding_->handleControlInput(5, R"({"action":"reset"})")) << "everything forgotten";
    binding_->desktopTargetsChanged().disconnect(utils::makeSignalSlot<>(&counter, &Counter::onChange));
}

}  // namespace
}  // namespace host::business::video
