#include "server_core/support/display/display_info_manipulate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/child_process.h"
#include "tests/support/mutter_mock.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_server_process.h"
#include "tests/support/xorg_dummy_display.h"
#include "tests/support/xvfb_display.h"
#include "utils/log/log_test_util.h"

// After the project's headers: X11's macros clash with them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <dlfcn.h>

#include <functional>
#include <memory>

namespace {
// Runs once, right after the next monitor list is fetched, then clears.
std::function<void()> afterNextMonitorList;
// While set, every lit CRTC reads as turned this way (the dummy driver can
// only show its outputs upright).
std::optional<Rotation> reportedRotation;

bool turnedAQuarter() { return reportedRotation && (*reportedRotation & (RR_Rotate_90 | RR_Rotate_270)); }
}  // namespace

// Stands in for libXrandr's so that a test can change the layout in the
// middle of a listing; otherwise it only passes the call on.
XRRMonitorInfo* XRRGetMonitors(Display* display, Window window, Bool getActive, int* count) {
    using Real = XRRMonitorInfo* (*)(Display*, Window, Bool, int*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "XRRGetMonitors"));
    XRRMonitorInfo* monitors = real(display, window, getActive, count);
    if (afterNextMonitorList) std::exchange(afterNextMonitorList, nullptr)();
    for (int i = 0; monitors && turnedAQuarter() && i < *count; ++i) {
        std::swap(monitors[i].width, monitors[i].height);
        std::swap(monitors[i].mwidth, monitors[i].mheight);
    }
    return monitors;
}

// Reports `reportedRotation` for lit CRTCs, with the sides a server would
// give for it; otherwise only passes the call on.
XRRCrtcInfo* XRRGetCrtcInfo(Display* display, XRRScreenResources* resources, RRCrtc crtc) {
    using Real = XRRCrtcInfo* (*)(Display*, XRRScreenResources*, RRCrtc);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "XRRGetCrtcInfo"));
    XRRCrtcInfo* info = real(display, resources, crtc);
    if (info && info->mode != 0 && reportedRotation) {
        info->rotation = *reportedRotation;
        if (turnedAQuarter()) std::swap(info->width, info->height);
    }
    return info;
}

// Counts requests for the resources of a window that is no root of the
// display's screens; otherwise only passes the call on.
int resourcesOfAStrayRoot = 0;

XRRScreenResources* XRRGetScreenResourcesCurrent(Display* display, Window window) {
    using Real = XRRScreenResources* (*)(Display*, Window);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "XRRGetScreenResourcesCurrent"));
    bool root = false;
    for (int screen = 0; screen < ScreenCount(display) && !root; ++screen) root = RootWindow(display, screen) == window;
    if (!root) ++resourcesOfAStrayRoot;
    return real(display, window);
}

namespace support::display {
namespace {

using Rect = shared::streaming::ScreenSource::Rect;

Rect mode(int width, int height, int pixelWidth = 0, int pixelHeight = 0) {
    return {0, 0, width, height, pixelWidth ? pixelWidth : width, pixelHeight ? pixelHeight : height};
}

TEST(DisplayList, NormalisingDropsSmallModesSortsAndRemovesRepeats) {
    shared::streaming::ScreenSource screen;
    screen.resolutions = {mode(1920, 1080), mode(800, 599), mode(1280, 1024), mode(599, 800), mode(800, 600),
                          mode(1920, 1200), mode(1920, 1080), mode(1024, 768), mode(1680, 1080)};
    normalizeScreenSource(screen);
    const std::vector<Rect> expected = {mode(1920, 1200), mode(1920, 1080), mode(1680, 1080), mode(1280, 1024),
                                        mode(1024, 768),  mode(800, 600)};
    EXPECT_EQ(screen.resolutions, expected);
    // One size at another place is another mode.
    const Rect left{10, 0, 1920, 1080, 1920, 1080};
    const Rect top{0, 10, 1920, 1080, 1920, 1080};
    screen.resolutions = {mode(1920, 1080), top, left, mode(600, 800)};
    normalizeScreenSource(screen);
    EXPECT_EQ(screen.resolutions, (std::vector<Rect>{mode(1920, 1080), top, left, mode(600, 800)}));
}

TEST(DisplayList, SizeChecksUsePixelSizeWhenKnown) {
    shared::streaming::ScreenSource screen;
    screen.resolutions = {mode(3840, 2160, 1920, 1080)};
    EXPECT_TRUE(isResolutionSupported(1920, 1080, screen));
    EXPECT_FALSE(isResolutionSupported(3840, 2160, screen));
    screen.resolutions = {mode(1920, 1080, 3840, 2160)};
    EXPECT_FALSE(isResolutionSupported(1920, 1080, screen));
    // A pixel size with either side unknown is no pixel size.
    for (const Rect& partial : {Rect{0, 0, 1920, 1080, 3840, 0}, Rect{0, 0, 1920, 1080, 0, 2160}}) {
        screen.resolutions = {partial};
        EXPECT_TRUE(isResolutionSupported(1920, 1080, screen)) << partial.pixelWidth << "x" << partial.pixelHeight;
        EXPECT_FALSE(isResolutionSupported(3840, 2160, screen));
    }
}

TEST(DisplayList, RefusesBadRequestsAndUnknownSessionTypes) {
    const orvo_test::ScopedEnvironment sessionType("XDG_SESSION_TYPE", std::string("x11"));
    EXPECT_FALSE(setDisplayResolution("", 800, 600));
    EXPECT_FALSE(setDisplayResolution(std::string_view("A\0B", 3), 800, 600));
    EXPECT_FALSE(setDisplayResolution("\xC3", 800, 600));
    EXPECT_FALSE(setDisplayResolution("DP-1", 0, 600));
    EXPECT_FALSE(setDisplayResolution("DP-1", 800, 0));
    EXPECT_FALSE(setDisplayResolution("DP-1", -800, 600));
    EXPECT_FALSE(setDisplayDpiScale("DP-1", 0));
    EXPECT_FALSE(setDisplayDpiScale("DP-1", -2));
    for (const char* type : {"", "X11", "wayland2", "tty"}) {
        setenv("XDG_SESSION_TYPE", type, 1);
        std::vector<shared::streaming::ScreenSource> screens(1);
        getScreenList(screens);
        EXPECT_TRUE(screens.empty()) << type;
        EXPECT_FALSE(setDisplayResolution("DP-1", 800, 600)) << type;
        EXPECT_TRUE(saveDisplaySettings().empty()) << type;
    }
}

class CountingSnapshot final : public detail::LinuxDisplaySnapshot {
public:
    explicit CountingSnapshot(bool result) : result_(result) {}
    bool restore() const override {
        ++calls_;
        return result_;
    }
    mutable int calls_ = 0;

private:
    bool result_;
};

TEST(DisplayList, SharedSnapshotIsRestoredOnce) {
    const orvo_test::ScopedEnvironment noSessionType("XDG_SESSION_TYPE", std::nullopt);
    auto snapshot = std::make_shared<CountingSnapshot>(true);
    std::vector<DisplaySetting> saved(3);
    for (auto& entry : saved) entry.snapshot = snapshot;
    restoreDisplaySettings(saved);
    EXPECT_EQ(snapshot->calls_, 1);
}

// Entries whose snapshot could not be put back are restored by their values;
// here no monitor is found for them. A restored snapshot leaves nothing to do.
TEST(DisplayList, EntriesOfAFailedSnapshotAreRestoredByValue) {
    const orvo_test::ScopedEnvironment noSessionType("XDG_SESSION_TYPE", std::nullopt);
    for (const bool restored : {false, true}) {
        auto snapshot = std::make_shared<CountingSnapshot>(restored);
        std::vector<DisplaySetting> saved(2);
        saved[0].name = "DP-1";
        saved[1].name = "DP-2";
        for (auto& entry : saved) entry.snapshot = snapshot;
        orvo_test::StderrCapture capture;
        restoreDisplaySettings(saved);
        const std::string log = capture.finish();
        EXPECT_EQ(snapshot->calls_, 1);
        for (const char* name : {"DP-1", "DP-2"}) {
            EXPECT_EQ(log.find(std::string("reason=monitor_not_found connector=") + name) != std::string::npos,
                      !restored)
                << name << log;
        }
    }
}

// Xorg with the dummy driver: two outputs listed, a mode change visible to
// xrandr, and the saved configuration put back.
class DisplayListXorg : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xorg_.ok()) GTEST_SKIP() << xorg_.error();
        xorg_.exportDisplay();
        sessionType_.emplace("XDG_SESSION_TYPE", "x11");
        noXauthority_.emplace("XAUTHORITY", std::nullopt);
    }
    // DUMMY1 on in `mode`, right of DUMMY0; the dummy driver marks an output
    // connected only at the next probe.
    void placeSecondMonitor(const std::string& mode = "1280x1024") {
        xrandr({"--addmode", "DUMMY1", mode});
        xrandr({"--output", "DUMMY1", "--mode", mode, "--right-of", "DUMMY0"});
        xrandr({});
    }
    std::string xrandr(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xrandr"};
        argv.insert(argv.end(), args.begin(), args.end());
        return orvo_test::runProcess(argv).out;
    }
    std::optional<orvo_test::ScopedEnvironment> sessionType_;
    std::optional<orvo_test::ScopedEnvironment> noXauthority_;
    orvo_test::XorgDummyDisplay xorg_;
};

// Sets the EDID property of one output, from a connection of the test's own.
void setEdid(const std::string& name, const std::vector<unsigned char>& edid) {
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    ASSERT_TRUE(display);
    const std::unique_ptr<XRRScreenResources, void (*)(XRRScreenResources*)> resources(
        XRRGetScreenResourcesCurrent(display.get(), DefaultRootWindow(display.get())), XRRFreeScreenResources);
    ASSERT_TRUE(resources);
    const Atom atom = XInternAtom(display.get(), "EDID", False);
    for (int i = 0; i < resources->noutput; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(display.get(), resources.get(), resources->outputs[i]);
        const bool match = info && std::string(info->name, info->nameLen) == name;
        XRRFreeOutputInfo(info);
        if (!match) continue;
        XRRChangeOutputProperty(display.get(), resources->outputs[i], atom, XA_INTEGER, 8, PropModeReplace,
                                edid.data(), static_cast<int>(edid.size()));
        XSync(display.get(), False);
        return;
    }
    FAIL() << "no output " << name;
}

TEST_F(DisplayListXorg, ListsChangesAndRestoresOutputs) {
    placeSecondMonitor();
    std::vector<shared::streaming::ScreenSource> screens;
    getScreenList(screens);
    ASSERT_EQ(screens.size(), 2u) << xrandr({"--listmonitors"});
    EXPECT_EQ(screens[0].identity.name, L"DUMMY0");
    EXPECT_TRUE(screens[0].isPrimary);
    EXPECT_EQ(screens[0].current.width, 2048);
    EXPECT_EQ(screens[0].fps, 60);
    EXPECT_TRUE(isResolutionSupported(1920, 1080, screens[0]));
    EXPECT_EQ(screens[1].identity.name, L"DUMMY1");
    EXPECT_EQ(screens[1].current.left, 2048);
    EXPECT_TRUE(isResolutionSupported(1920, 1080, -1));

    const std::vector<DisplaySetting> saved = saveDisplaySettings();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].snapshot, saved[1].snapshot);

    EXPECT_TRUE(setDisplayResolution("DUMMY0", 2048, 1536)) << "already so: nothing to change";
    ASSERT_TRUE(setDisplayResolution("DUMMY0", 1920, 1080));
    EXPECT_NE(xrandr({}).find("DUMMY0 connected primary 1920x1080+0+0"), std::string::npos) << xrandr({});
    EXPECT_FALSE(setDisplayResolution("DUMMY0", 1234, 567));
    EXPECT_FALSE(setDisplayResolution("DUMMY9", 1920, 1080));

    restoreDisplaySettings(saved);
    const std::string after = xrandr({});
    EXPECT_NE(after.find("DUMMY0 connected primary 2048x1536+0+0"), std::string::npos) << after;
    EXPECT_NE(after.find("DUMMY1 connected 1280x1024+2048+0"), std::string::npos) << after;

    // Entries rebuilt from a file carry no snapshot: restored by name and size.
    ASSERT_TRUE(setDisplayResolution("DUMMY0", 1600, 1200));
    restoreDisplaySettings({{"DUMMY0", 2048, 1536, nullptr, -1, -1, false}, {"GONE", 800, 600, nullptr, -1, -1, false}});
    EXPECT_NE(xrandr({}).find("DUMMY0 connected primary 2048x1536+0+0"), std::string::npos);
    // A size that differs in one side only is restored as well.
    for (const auto& [width, height] : {std::pair{1600, 1200}, std::pair{1920, 1080}}) {
        ASSERT_TRUE(setDisplayResolution("DUMMY0", width, height)) << width << "x" << height;
        restoreDisplaySettings({{"DUMMY0", 1920, 1200, nullptr, -1, -1, false}});
        EXPECT_NE(xrandr({}).find("DUMMY0 connected primary 1920x1200+0+0"), std::string::npos)
            << "from " << width << "x" << height << ": " << xrandr({});
    }
    // A saved scale of zero or less is none to put back; another one is tried
    // after the size changed, and fails here where no Mutter runs.
    for (const auto& [dpi, tried] : {std::pair{0, false}, std::pair{-1, false}, std::pair{150, true}}) {
        ASSERT_TRUE(setDisplayResolution("DUMMY0", 1600, 1200));
        orvo_test::StderrCapture capture;
        restoreDisplaySettings({{"DUMMY0", 1920, 1200, nullptr, -1, dpi, false}});
        const std::string log = capture.finish();
        EXPECT_EQ(log.find("display_dpi_restore result=failed connector=DUMMY0") != std::string::npos, tried)
            << "dpi " << dpi << ": " << log;
    }
}

// With Mutter serving the X11 display, the X11 record of the connector
// Mutter knows takes Mutter's name and scales; the other keeps its own.
TEST_F(DisplayListXorg, MutterNamesAndScalesGoToTheSameConnector) {
    const std::string display = std::getenv("DISPLAY");
    orvo_test::MutterMockOptions options;
    options.stateJson =
        R"({"monitors":[{"spec":["DUMMY0","ACM","Acme 24","S1"],"display_name":"Acme 24\"","builtin":false,)"
        R"("modes":[{"id":"2048x1536@60","width":2048,"height":1536,"rate":60.0,"preferred":1.0,)"
        R"("scales":[1.0,1.25,2.0],"current":true}]}],)"
        R"("logical":[{"x":0,"y":0,"scale":1.0,"transform":0,"primary":true,"monitors":["DUMMY0"]}]})";
    options.environment = {{"DISPLAY", display}, {"XDG_SESSION_TYPE", "x11"}};
    orvo_test::MutterMock mutter(options);
    if (!mutter.ok()) GTEST_SKIP() << mutter.error();
    mutter.exportSession();
    setenv("XDG_SESSION_TYPE", "x11", 1);
    setenv("DISPLAY", display.c_str(), 1);
    placeSecondMonitor();

    std::vector<shared::streaming::ScreenSource> screens;
    getScreenList(screens);
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"}) unsetenv(name);
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].identity.name, L"DUMMY0");
    EXPECT_EQ(screens[0].identity.displayName, L"Acme 24\"");
    EXPECT_EQ(screens[0].identity.dpis, (std::vector<std::int32_t>{100, 125, 200}));
    EXPECT_EQ(screens[0].current.width, 2048) << "the sizes stay X11's";
    EXPECT_EQ(screens[1].identity.name, L"DUMMY1");
    EXPECT_NE(screens[1].identity.displayName, L"Acme 24\"");
    EXPECT_NE(screens[1].identity.dpis, (std::vector<std::int32_t>{100, 125, 200}));
}

// The environment summary says whose runtime folder and home the listing
// runs with: a private temporary folder is no session runtime folder, and a
// HOME that the account record does not hold is some other home.
TEST_F(DisplayListXorg, EnvironmentSummaryNamesTheRuntimeOwnerAndHomeKind) {
    orvo_test::TempDir folder;
    struct Case {
        std::optional<std::string> home;
        const char* kind;
    };
    const Case cases[] = {{folder.path().string(), "home_kind=other"},
                          {std::nullopt, "home_kind=missing"},
                          {std::string(), "home_kind=missing"}};
    for (const Case& c : cases) {
        orvo_test::ScopedEnvironment runtime("XDG_RUNTIME_DIR", folder.path().string());
        orvo_test::ScopedEnvironment home("HOME", c.home);
        orvo_test::StderrCapture capture;
        // The summary is written once per thread.
        std::thread([] {
            std::vector<shared::streaming::ScreenSource> screens;
            getScreenList(screens);
        }).join();
        const std::string log = capture.finish();
        const std::size_t line = log.find("x11_environment ");
        ASSERT_NE(line, std::string::npos) << log;
        const std::string summary = log.substr(line, log.find('\n', line) - line);
        EXPECT_NE(summary.find(" desktop_uid=-1 "), std::string::npos) << summary;
        EXPECT_NE(summary.find(c.kind), std::string::npos) << summary;
    }
}

// The session id goes into the summary only while it is a plain name of at
// most 128 characters.
TEST_F(DisplayListXorg, EnvironmentSummaryKeepsOnlyAPlainSessionId) {
    const std::string longest = std::string(127, 'a') + "Z";
    const std::pair<std::string, std::string> cases[] = {{longest, longest},
                                                         {longest + "9", "invalid"},
                                                         {"c2_-9", "c2_-9"},
                                                         {"c2.1", "invalid"}};
    for (const auto& [id, logged] : cases) {
        orvo_test::ScopedEnvironment session("XDG_SESSION_ID", id);
        orvo_test::StderrCapture capture;
        std::thread([] {
            std::vector<shared::streaming::ScreenSource> screens;
            getScreenList(screens);
        }).join();
        const std::string log = capture.finish();
        EXPECT_NE(log.find(" logind_session_id=" + logged + " "), std::string::npos) << id.size() << log;
    }
}

// A monitor switched on while listing already ran: the dummy driver still
// reports its output disconnected until the outputs are probed, and nobody
// else probes them.
TEST_F(DisplayListXorg, AMonitorAddedLaterIsListedWithoutAnOutsideProbe) {
    std::vector<shared::streaming::ScreenSource> screens;
    getScreenList(screens);
    ASSERT_EQ(screens.size(), 1u);
    xrandr({"--addmode", "DUMMY1", "1280x1024"});
    xrandr({"--output", "DUMMY1", "--mode", "1280x1024", "--right-of", "DUMMY0"});
    getScreenList(screens);
    ASSERT_EQ(screens.size(), 2u) << xrandr({"--listmonitors"});
    EXPECT_EQ(screens[1].identity.name, L"DUMMY1");
    EXPECT_EQ(screens[1].current.left, 2048);
    EXPECT_EQ(screens[1].current.width, 1280);
}

// A monitor whose EDID carries an extension block: the whole of it is read,
// so its layout is saved, changed and restored, and a monitor that differs
// only in the extension block counts as another one.
TEST_F(DisplayListXorg, AnEdidWithAnExtensionBlockIsReadWhole) {
    std::vector<unsigned char> edid(256);
    for (std::size_t i = 0; i < edid.size(); ++i) edid[i] = static_cast<unsigned char>(i);
    setEdid("DUMMY0", edid);
    const std::vector<DisplaySetting> saved = saveDisplaySettings();
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_TRUE(setDisplayResolution("DUMMY0", 1920, 1080));
    EXPECT_TRUE(saved[0].snapshot->restore());
    EXPECT_NE(xrandr({}).find("DUMMY0 connected primary 2048x1536+0+0"), std::string::npos) << xrandr({});

    ASSERT_TRUE(setDisplayResolution("DUMMY0", 1920, 1080));
    edid[200] ^= 0xFF;
    setEdid("DUMMY0", edid);
    EXPECT_FALSE(saved[0].snapshot->restore());
    EXPECT_NE(xrandr({}).find("DUMMY0 connected primary 1920x1080+0+0"), std::string::npos) << xrandr({});
}

// Another client adds a mode while the listing walks the monitors: the
// listing fails as a whole rather than trying again, and leaves the
// caller's list as it was.
TEST_F(DisplayListXorg, AConfigurationChangedDuringTheListingFailsIt) {
    afterNextMonitorList = [this] { xrandr({"--addmode", "DUMMY1", "1280x1024"}); };
    std::vector<shared::streaming::ScreenSource> screens(3);
    orvo_test::StderrCapture capture;
    EXPECT_FALSE(detail::getX11ScreenList(screens));
    const std::string log = capture.finish();
    EXPECT_FALSE(afterNextMonitorList) << "the change was made";
    EXPECT_EQ(screens.size(), 3u);
    EXPECT_NE(log.find("display_scan result=failed backend=x11 screen_count=1 reason=configuration_changed"),
              std::string::npos)
        << log;
    EXPECT_TRUE(detail::getX11ScreenList(screens));
    EXPECT_EQ(screens.size(), 1u);
}

// A panning area set after saving holds the second monitor lower down: the
// saved position is asked for, but the server keeps the monitor inside the
// area, so the restore must not report the saved layout as back.
TEST_F(DisplayListXorg, RestoreFailsWhenTheSavedPositionDoesNotComeBack) {
    placeSecondMonitor();
    const std::vector<DisplaySetting> saved = saveDisplaySettings();
    ASSERT_EQ(saved.size(), 2u);
    xrandr({"--output", "DUMMY1", "--panning", "1280x1024+2048+512"});
    ASSERT_NE(xrandr({}).find("DUMMY1 connected 1280x1024+2048+512"), std::string::npos) << xrandr({});

    EXPECT_FALSE(saved[0].snapshot->restore());
    EXPECT_NE(xrandr({}).find("DUMMY1 connected 1280x1024+2048+512"), std::string::npos) << xrandr({});

    xrandr({"--output", "DUMMY1", "--panning", "0x0"});
    EXPECT_TRUE(saved[0].snapshot->restore());
    EXPECT_NE(xrandr({}).find("DUMMY1 connected 1280x1024+2048+0"), std::string::npos) << xrandr({});
}

// An interlaced mode shows two fields a frame: its rate counts both. (The
// dummy driver takes no double-scan mode, the other flag that changes it.)
TEST_F(DisplayListXorg, AnInterlacedModeCountsBothFieldsOfAFrame) {
    xrandr({"--newmode", "1920x1080i", "74.25", "1920", "2008", "2052", "2200", "1080", "1084", "1094", "1125",
            "Interlace"});
    placeSecondMonitor("1920x1080i");
    std::vector<shared::streaming::ScreenSource> screens;
    getScreenList(screens);
    ASSERT_EQ(screens.size(), 2u) << xrandr({"--verbose"});
    EXPECT_EQ(screens[1].current.width, 1920);
    EXPECT_EQ(screens[1].fps, 60) << xrandr({"--verbose"});
}

// The second monitor was turned off after saving and the screen shrank to
// the first: the restore grows the screen before it puts the monitor back.
TEST_F(DisplayListXorg, AMonitorTurnedOffAfterSavingComesBackBesideTheFirst) {
    placeSecondMonitor();
    const std::vector<DisplaySetting> saved = saveDisplaySettings();
    ASSERT_EQ(saved.size(), 2u);
    xrandr({"--output", "DUMMY1", "--off"});
    ASSERT_NE(xrandr({}).find("current 2048 x 1536"), std::string::npos) << xrandr({});

    EXPECT_TRUE(saved[0].snapshot->restore());
    const std::string after = xrandr({});
    EXPECT_NE(after.find("current 3328 x 1536"), std::string::npos) << after;
    EXPECT_NE(after.find("DUMMY1 connected 1280x1024+2048+0"), std::string::npos) << after;
}

// The second monitor was off when saving and was turned on since: the
// restore turns it off again and shrinks the screen back to the first.
TEST_F(DisplayListXorg, AMonitorTurnedOnAfterSavingIsTurnedOffAgain) {
    placeSecondMonitor();
    xrandr({"--output", "DUMMY1", "--off"});
    const std::vector<DisplaySetting> saved = saveDisplaySettings();
    ASSERT_EQ(saved.size(), 1u) << xrandr({});
    xrandr({"--output", "DUMMY1", "--mode", "1280x1024", "--right-of", "DUMMY0"});
    ASSERT_NE(xrandr({}).find("DUMMY1 connected 1280x1024+2048+0"), std::string::npos) << xrandr({});

    EXPECT_TRUE(saved[0].snapshot->restore());
    const std::string after = xrandr({});
    EXPECT_NE(after.find("current 2048 x 1536"), std::string::npos) << after;
    EXPECT_EQ(after.find("1280x1024+2048+0"), std::string::npos) << after;
}

// The screen was made four times larger after saving, with a physical size of
// one millimetre: shrinking it back scales that size below one millimetre,
// which the server refuses, so the size sent is kept at one.
TEST_F(DisplayListXorg, RestoringAMuchSmallerScreenKeepsItsPhysicalSizeAboveZero) {
    const std::vector<DisplaySetting> saved = saveDisplaySettings();
    ASSERT_EQ(saved.size(), 1u);
    xrandr({"--fb", "8192x6144", "--fbmm", "1x1"});
    ASSERT_NE(xrandr({}).find("current 8192 x 6144"), std::string::npos) << xrandr({});

    EXPECT_TRUE(saved[0].snapshot->restore());
    EXPECT_NE(xrandr({}).find("current 2048 x 1536"), std::string::npos) << xrandr({});
}

// A monitor turned a quarter either way, mirrored or not, lists its size and
// its modes with the sides swapped; half a turn or a mirror alone keeps them.
// Its saved layout is known for its own when the screen grew since.
TEST_F(DisplayListXorg, AQuarterTurnSwapsTheSidesOfTheSizeAndModes) {
    struct Turned {
        explicit Turned(Rotation rotation) { reportedRotation = rotation; }
        ~Turned() { reportedRotation.reset(); }
    };
    struct Case {
        const char* what;
        Rotation rotation;
        bool swapped;
    };
    const Case cases[] = {
        {"left", RR_Rotate_90, true},
        {"right", RR_Rotate_270, true},
        {"left, mirrored", RR_Rotate_90 | RR_Reflect_X, true},
        {"upside down", RR_Rotate_180, false},
        {"mirrored", RR_Rotate_0 | RR_Reflect_Y, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        xrandr({"--fb", "2048x1536"});
        const Turned turned(c.rotation);
        std::vector<shared::streaming::ScreenSource> screens;
        getScreenList(screens);
        ASSERT_EQ(screens.size(), 1u);
        const auto [width, height] = c.swapped ? std::pair{1536, 2048} : std::pair{2048, 1536};
        EXPECT_EQ(screens[0].current.width, width);
        EXPECT_EQ(screens[0].current.height, height);
        EXPECT_EQ(screens[0].identity.currentDpi, 100);
        EXPECT_EQ(isResolutionSupported(1080, 1920, screens[0]), c.swapped);
        EXPECT_EQ(isResolutionSupported(1920, 1080, screens[0]), !c.swapped);

        const std::vector<DisplaySetting> saved = saveDisplaySettings();
        ASSERT_EQ(saved.size(), 1u);
        xrandr({"--fb", "4096x4096"});
        EXPECT_TRUE(saved[0].snapshot->restore());
        EXPECT_NE(xrandr({}).find("current 2048 x 1536"), std::string::npos) << xrandr({});
    }
}

// A monitor at the far right of the widest screen RandR allows: its new mode
// keeps the screen at exactly that width, which is still within range.
TEST_F(DisplayListXorg, AModeChangeAtTheWidestScreenIsApplied) {
    xrandr({"--addmode", "DUMMY1", "1280x1024"});
    xrandr({"--addmode", "DUMMY1", "1024x768"});
    xrandr({"--output", "DUMMY1", "--mode", "1280x1024", "--pos", "31487x0"});
    xrandr({});
    ASSERT_NE(xrandr({}).find("current 32767 x 1536, maximum 32767 x"), std::string::npos) << xrandr({});

    ASSERT_TRUE(setDisplayResolution("DUMMY1", 1024, 768));
    EXPECT_NE(xrandr({}).find("DUMMY1 connected 1024x768+31487+0"), std::string::npos) << xrandr({});
}

// The server came back on the same display with fewer screens: a snapshot of
// a screen it no longer has is refused before any request names that screen.
TEST(DisplayListXvfb, ASnapshotOfAScreenTheServerNoLongerHasIsRefused) {
    orvo_test::ScopedEnvironment sessionType("XDG_SESSION_TYPE", "x11");
    orvo_test::ScopedEnvironment authority("XAUTHORITY", std::nullopt);
    std::vector<DisplaySetting> saved;
    int number = -1;
    {
        orvo_test::XvfbDisplay twoScreens("1024x768x24", {"-screen", "1", "800x600x24"});
        if (!twoScreens.ok()) GTEST_SKIP() << twoScreens.error();
        orvo_test::ScopedEnvironment display("DISPLAY", twoScreens.name());
        saved = saveDisplaySettings();
        number = twoScreens.number();
    }
    ASSERT_EQ(saved.size(), 2u);
    ASSERT_NE(saved[0].snapshot, saved[1].snapshot) << "one snapshot a screen";

    pid_t pid = -1;
    std::string error;
    const int again = orvo_test::launchXServer({"Xvfb", "-displayfd", "3", ":" + std::to_string(number), "-screen", "0",
                                                "1024x768x24", "-nolisten", "tcp", "+extension", "RANDR", "-noreset"},
                                               pid, error);
    if (again != number) {
        if (again >= 0) orvo_test::stopXServer(pid, again);
        GTEST_SKIP() << "display :" << number << " could not be started again: " << error;
    }
    resourcesOfAStrayRoot = 0;
    EXPECT_FALSE(saved[1].snapshot->restore());
    EXPECT_EQ(resourcesOfAStrayRoot, 0);
    EXPECT_TRUE(saved[0].snapshot->restore()) << "the screen still there is unchanged";
    orvo_test::stopXServer(pid, again);
}

}  // namespace
}  // namespace support::display
