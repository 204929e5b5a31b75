// The X11 display back-end: RandR 1.5 monitors, outputs, CRTCs and modes.
// Reads go through Xlib's RandR binding; the screen size and CRTC changes
// go through XCB on the same connection so their errors come back to us.
// Every operation has a connection of its own whose protocol errors are
// trapped rather than fatal; every change and capture runs under a server
// grab. A change is confirmed by capturing again, and rolled back when the
// result differs.

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>
#include <xcb/randr.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/desktop_access/x11_log_facts.h"
#include "platform/user_context.h"
#include "server_core/support/display/display_info_manipulate.h"
#include "platform/trapped_x11_display.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace support::display::detail {
namespace {

constexpr const char* kTag = "Server.Display";
// The bits RR_Rotate_90 (2) and RR_Rotate_270 (8) joined, so a single mask test tells whether a
// rotation swaps width and height.
constexpr unsigned kRotate90Or270 = 0xA;

// Only connected outputs get such a record. Equality covers the EDID as well as the name, so a
// different monitor plugged into the same connector counts as a change, and restoreX11ScreenState
// then refuses to act.
struct X11OutputState {
    std::string name;
    std::vector<unsigned char> edid;
    bool operator==(const X11OutputState&) const = default;
};

// A mode of 0 means the CRTC is off. Width and height are as the server reports them, with
// rotation already applied, so they can differ from the mode's own size. The comparison includes
// the order of the outputs.
struct X11CrtcState {
    RRCrtc crtc = 0;
    RRMode mode = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t rotation = RR_Rotate_0;
    std::vector<RROutput> outputs;
    bool operator==(const X11CrtcState&) const = default;
};

// Everything needed to put one X screen back. The defaulted comparison is how a restore finds that
// nothing changed, so a field added here also takes part in that decision.
struct X11ScreenState {
    std::string displayName;
    std::int32_t screen = 0;
    std::int32_t rootWidth = 0;
    std::int32_t rootHeight = 0;
    std::int32_t mmWidth = 0;
    std::int32_t mmHeight = 0;
    std::map<RROutput, X11OutputState> outputs;
    std::map<RRCrtc, X11CrtcState> crtcs;
    bool operator==(const X11ScreenState&) const = default;
};

// ---- small RAII holders ----

struct ResourcesFree {
    void operator()(XRRScreenResources* r) const { XRRFreeScreenResources(r); }
};
using ResourcesPtr = std::unique_ptr<XRRScreenResources, ResourcesFree>;
struct OutputFree {
    void operator()(XRROutputInfo* o) const { XRRFreeOutputInfo(o); }
};
using OutputPtr = std::unique_ptr<XRROutputInfo, OutputFree>;
struct CrtcFree {
    void operator()(XRRCrtcInfo* c) const { XRRFreeCrtcInfo(c); }
};
using CrtcPtr = std::unique_ptr<XRRCrtcInfo, CrtcFree>;
struct MonitorsFree {
    void operator()(XRRMonitorInfo* m) const { XRRFreeMonitors(m); }
};
using MonitorsPtr = std::unique_ptr<XRRMonitorInfo, MonitorsFree>;

// Holds the server grab for the life of one operation.
class ServerGrab {
public:
    explicit ServerGrab(Display* display) : display_(display) { XGrabServer(display_); }
    // The ungrab would otherwise wait in Xlib's request buffer while other clients stay blocked;
    // XSync sends it and waits until the server has handled it. Declare the grab after the
    // connection it uses, so that it is destroyed first.
    ~ServerGrab() {
        XUngrabServer(display_);
        XSync(display_, False);
    }
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;

private:
    Display* display_;
};

// Returns what the server already knows without probing the hardware, which keeps it cheap enough
// to call repeatedly; probeOutputs is the variant that probes. The result can be empty, so callers
// check it before use.
ResourcesPtr currentResources(Display* display, int screen) {
    return ResourcesPtr(XRRGetScreenResourcesCurrent(display, RootWindow(display, screen)));
}

// The result points into `resources` and is valid only as long as that object lives. An unknown id
// gives null, and so does the mode of a CRTC that is off.
const XRRModeInfo* findMode(const XRRScreenResources* resources, RRMode mode) {
    for (int i = 0; i < resources->nmode; ++i) {
        if (resources->modes[i].id == mode) return &resources->modes[i];
    }
    return nullptr;
}

// Pixel clock divided by the total pixels of a frame, blanking included: 148500000 / 2200 / 1125
// gives 60 Hz. Interlaced modes send two fields per frame and double-scan modes send each line
// twice, hence the two factors. Missing totals give 0.0 instead of a division by zero.
double refreshRate(const XRRModeInfo& mode) {
    if (mode.hTotal == 0 || mode.vTotal == 0) return 0.0;
    double rate = double(mode.dotClock) / double(mode.hTotal) / double(mode.vTotal);
    if (mode.modeFlags & RR_Interlace) rate *= 2.0;
    if (mode.modeFlags & RR_DoubleScan) rate *= 0.5;
    return rate;
}

// The size as seen on the desktop: a 1920x1080 mode becomes 1080x1920 at 90 or 270 degrees.
// Reflection bits in the rotation have no influence.
std::pair<int, int> rotatedSize(const XRRModeInfo& mode, unsigned rotation) {
    if (rotation & kRotate90Or270) return {int(mode.height), int(mode.width)};
    return {int(mode.width), int(mode.height)};
}

// A CRTC feeds the same mode to all its outputs, so each of them must be connected and list the
// mode. A CRTC without outputs accepts no mode.
bool isModeUsableOnCrtc(Display* display, XRRScreenResources* resources, const XRRCrtcInfo& crtc, RRMode mode) {
    if (crtc.noutput < 1) return false;
    for (int i = 0; i < crtc.noutput; ++i) {
        OutputPtr output(XRRGetOutputInfo(display, resources, crtc.outputs[i]));
        if (!output || output->connection != RR_Connected) return false;
        bool listed = false;
        for (int m = 0; m < output->nmode && !listed; ++m) listed = output->modes[m] == mode;
        if (!listed) return false;
    }
    return true;
}

// ---- capture and restore ----

std::optional<X11ScreenState> captureX11ScreenState(Display* display, int screen) {
    // The screen number may come from a saved snapshot and be out of range on this connection. It
    // has to be checked before RootWindow, which indexes the connection's screen array.
    if (screen < 0 || screen >= ScreenCount(display)) return std::nullopt;
    const Window root = RootWindow(display, screen);
    ResourcesPtr resources = currentResources(display, screen);
    XWindowAttributes attributes{};
    if (!resources || !XGetWindowAttributes(display, root, &attributes)) return std::nullopt;
    X11ScreenState state;
    state.displayName = DisplayString(display);
    state.screen = screen;
    // The root window's attributes are asked from the server and give the present size, whereas
    // the millimetre values below come from the data Xlib keeps for the connection.
    state.rootWidth = attributes.width;
    state.rootHeight = attributes.height;
    state.mmWidth = DisplayWidthMM(display, screen);
    state.mmHeight = DisplayHeightMM(display, screen);
    // With True the atom is looked up but not created. If it doesn't exist, no output can have the
    // property, and the EDID of each output stays empty.
    const Atom edidAtom = XInternAtom(display, "EDID", True);
    for (int i = 0; i < resources->noutput; ++i) {
        OutputPtr output(XRRGetOutputInfo(display, resources.get(), resources->outputs[i]));
        if (!output) return std::nullopt;
        // Disconnected outputs are left out, so they play no part in later comparisons. A CRTC can
        // still refer to one, which is why saveX11DisplaySettings looks each output up again.
        if (output->connection != RR_Connected) continue;
        X11OutputState out{std::string(output->name, output->nameLen), {}};
        if (edidAtom != 0) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            // The length counts 32-bit units, so 1024 allows 4096 bytes.
            if (XRRGetOutputProperty(display, resources->outputs[i], edidAtom, 0, 1024, False, False,
                                     AnyPropertyType, &type, &format, &items, &after, &data) != Success) {
                return std::nullopt;
            }
            std::unique_ptr<unsigned char, int (*)(void*)> held(data, XFree);
            // Data left over means the EDID was cut short. The whole capture fails then, because a
            // partial EDID could make two different monitors compare equal.
            if (after != 0) return std::nullopt;
            if (format == 8 && data) out.edid.assign(data, data + items);
        }
        state.outputs.emplace(resources->outputs[i], std::move(out));
    }
    for (int i = 0; i < resources->ncrtc; ++i) {
        CrtcPtr crtc(XRRGetCrtcInfo(display, resources.get(), resources->crtcs[i]));
        if (!crtc) return std::nullopt;
        X11CrtcState entry{resources->crtcs[i], crtc->mode, crtc->x, crtc->y, crtc->width, crtc->height,
                           static_cast<std::uint16_t>(crtc->rotation),
                           std::vector<RROutput>(crtc->outputs, crtc->outputs + crtc->noutput)};
        state.crtcs.emplace(entry.crtc, std::move(entry));
    }
    return state;
}

// Resizes the root window, with `state` as the reference for its physical size. Returns false when
// the size is out of range, the server reports an error or the connection breaks.
bool setX11ScreenSize(Display* display, const X11ScreenState& state, int width, int height) {
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    const Window root = RootWindow(display, state.screen);
    if (!XRRGetScreenSizeRange(display, root, &minWidth, &minHeight, &maxWidth, &maxHeight)) return false;
    // The request carries width and height as 16-bit numbers, so a larger value would be truncated
    // by the casts below. The server's own limits are checked too.
    if (width > 65535 || height > 65535 || width < minWidth || width > maxWidth || height < minHeight ||
        height > maxHeight) {
        return false;
    }
    // Scales the millimetres with the pixels so the density stays the same: 508 mm at 1920 pixels
    // becomes 677 mm at 2560. The result is at least 1, also when the root size is unknown.
    const auto scaledMm = [](int mm, int size, int rootSize) {
        const long value = rootSize > 0 ? std::lround(double(mm) * size / rootSize) : 1;
        return static_cast<std::uint32_t>(value < 1 ? 1 : value);
    };
    xcb_connection_t* connection = XGetXCBConnection(display);
    // Xlib and XCB share this connection. The sync completes what was sent through Xlib, errors
    // included, before the XCB request goes out.
    XSync(display, False);
    xcb_void_cookie_t cookie = xcb_randr_set_screen_size_checked(
        connection, static_cast<xcb_window_t>(root), static_cast<std::uint16_t>(width),
        static_cast<std::uint16_t>(height), scaledMm(state.mmWidth, width, state.rootWidth),
        scaledMm(state.mmHeight, height, state.rootHeight));
    if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
        free(error);
        return false;
    }
    // xcb_request_check also returns null when the connection is broken, so the absence of an
    // error alone doesn't prove success.
    return xcb_connection_has_error(connection) == 0;
}

// Applies one CRTC's position, mode, rotation and outputs. A state with mode 0 and no outputs
// switches the CRTC off.
bool setX11CrtcConfig(Display* display, int screen, const X11CrtcState& crtc) {
    xcb_connection_t* connection = XGetXCBConnection(display);
    // Read anew for each call because the request must carry the current configuration timestamp;
    // the server rejects one that is out of date.
    ResourcesPtr resources = currentResources(display, screen);
    if (!connection || !resources) return false;
    // Positions are signed 16-bit numbers in the protocol, so others are refused before the casts
    // can wrap them.
    if (crtc.x < INT16_MIN || crtc.x > INT16_MAX || crtc.y < INT16_MIN || crtc.y > INT16_MAX) return false;
    std::vector<xcb_randr_output_t> outputs(crtc.outputs.begin(), crtc.outputs.end());
    XSync(display, False);
    xcb_randr_set_crtc_config_cookie_t cookie = xcb_randr_set_crtc_config(
        connection, static_cast<xcb_randr_crtc_t>(crtc.crtc), 0, static_cast<xcb_timestamp_t>(resources->configTimestamp),
        static_cast<std::int16_t>(crtc.x), static_cast<std::int16_t>(crtc.y), static_cast<xcb_randr_mode_t>(crtc.mode),
        crtc.rotation, static_cast<std::uint32_t>(outputs.size()), outputs.data());
    xcb_generic_error_t* error = nullptr;
    xcb_randr_set_crtc_config_reply_t* reply = xcb_randr_set_crtc_config_reply(connection, cookie, &error);
    // The server can answer without a protocol error and still decline, for instance over a stale
    // timestamp, so the status in the reply has to be checked as well.
    const bool ok = reply && !error && reply->status == XCB_RANDR_SET_CONFIG_SUCCESS;
    free(reply);
    free(error);
    return ok;
}

// Checks first that the saved layout still fits the hardware, then changes in four steps: enlarge
// the screen, switch off CRTCs that differ, set the saved ones, shrink the screen. A failure in
// between leaves a partial layout, which the caller has to roll back. Callers hold the server
// grab, so no other client can interfere.
bool restoreX11ScreenState(Display* display, const X11ScreenState& saved) {
    const std::optional<X11ScreenState> current = captureX11ScreenState(display, saved.screen);
    ResourcesPtr resources = currentResources(display, saved.screen);
    if (!current || !resources || current->outputs != saved.outputs) return false;
    if (current->crtcs.size() != saved.crtcs.size()) return false;
    // Equal sizes plus every saved id being present mean both maps have the same keys. The at()
    // calls in the loops below rely on this and would throw otherwise.
    for (const auto& [id, crtc] : saved.crtcs) {
        if (!current->crtcs.contains(id)) return false;
        if (crtc.mode == 0) continue;
        const XRRModeInfo* mode = findMode(resources.get(), crtc.mode);
        // The mode id must still exist and still give the saved size under the saved rotation. An
        // id that now describes another size would bring back the wrong picture.
        if (!mode || rotatedSize(*mode, crtc.rotation) != std::make_pair(int(crtc.width), int(crtc.height))) {
            return false;
        }
    }
    // The screen must contain the old and the new layout while CRTCs change. Going from 1920x1080
    // back to 1280x1024 keeps 1920x1080 here, since the maximum is taken per axis; the final size
    // is set only after the CRTCs.
    if (!setX11ScreenSize(display, *current, std::max(saved.rootWidth, current->rootWidth),
                          std::max(saved.rootHeight, current->rootHeight))) {
        return false;
    }
    // All differing CRTCs go off before any is set. An output that has moved from one CRTC to
    // another is thereby free when its saved CRTC claims it again.
    for (const auto& [id, crtc] : current->crtcs) {
        if (crtc == saved.crtcs.at(id) || crtc.mode == 0) continue;
        if (!setX11CrtcConfig(display, saved.screen, X11CrtcState{id, 0, 0, 0, 0, 0, RR_Rotate_0, {}})) return false;
    }
    // CRTCs that are off in the saved state need nothing here, as the loop above has already
    // switched them off.
    for (const auto& [id, crtc] : saved.crtcs) {
        if (crtc == current->crtcs.at(id) || crtc.mode == 0) continue;
        if (!setX11CrtcConfig(display, saved.screen, crtc)) return false;
    }
    if (!setX11ScreenSize(display, *current, saved.rootWidth, saved.rootHeight)) return false;
    // Success is judged by the server's state read afterwards, not by the individual replies. Only
    // root size and CRTCs are compared; the outputs were matched before the changes began.
    const std::optional<X11ScreenState> after = captureX11ScreenState(display, saved.screen);
    return after && after->rootWidth == saved.rootWidth && after->rootHeight == saved.rootHeight &&
           after->crtcs == saved.crtcs;
}

// Holds the state of one X screen. The DisplaySetting entries made from that screen share one
// snapshot, so restoring through any of them puts the entire screen back.
class X11DisplaySnapshot final : public LinuxDisplaySnapshot {
public:
    explicit X11DisplaySnapshot(X11ScreenState state) : state_(std::move(state)) {}

    bool restore() const override {
        const char* type = std::getenv("XDG_SESSION_TYPE");
        // The match is exact: an unset variable, "wayland" or "X11" all make the restore return
        // false before a connection is opened.
        if (!type || std::string_view(type) != "x11") return false;
        // Connects to the display that was captured, which need not be the one DISPLAY names now.
        const platform::TrappedX11Display display(state_.displayName.c_str());
        if (!display) return false;
        ServerGrab grab(display.get());
        const std::optional<X11ScreenState> captured = captureX11ScreenState(display.get(), state_.screen);
        if (!captured) return false;
        // Compares the full state, EDIDs included. When several entries share this snapshot,
        // restores after the first successful one normally end here.
        if (*captured == state_) {
            ORVO_LOG_INFO(kTag) << "display_native_restore result=skipped reason=unchanged backend=x11";
            return true;
        }
        if (restoreX11ScreenState(display.get(), state_)) return true;
        // Returns to the layout found on entry, since the failed attempt may have switched some
        // CRTCs off. The result stays false even if this works, because the saved layout is not in
        // force.
        const bool back = restoreX11ScreenState(display.get(), *captured);
        ORVO_LOG_WARN(kTag) << "display_native_restore result=failed backend=x11 restored=" << (back ? 1 : 0);
        return false;
    }

private:
    X11ScreenState state_;
};

// ---- listing ----

struct ScanFailure {
    // Points to a string literal at every throw, so it needs no owner. getX11ScreenList compares
    // the text of "output_changed" to decide on a retry, so changing that word means changing both
    // places.
    const char* reason;
};

// Whose home HOME names: the effective user's own account record must hold
// exactly that HOME for it to count as the root or the desktop account.
const char* homeKindOf(const char* home) {
    if (!home || !*home) return "missing";
    std::error_code error;
    const std::optional<platform::UserProcessContext> account = platform::makeUserProcessContext(geteuid(), error);
    const std::string expected = std::string("HOME=") + home;
    // The comparison is by exact text, so a HOME that differs only by a trailing slash is reported
    // as "other", as is a failed account lookup.
    const bool own = account && std::find(account->environment.begin(), account->environment.end(), expected) !=
                                    account->environment.end();
    if (!own) return "other";
    return geteuid() == 0 ? "root_account" : "desktop_account";
}

void logEnvironmentOnce() {
    // Kept per thread: each thread that lists screens logs its environment once.
    static thread_local bool logged = false;
    if (logged) return;
    logged = true;
    const char* session = std::getenv("XDG_SESSION_ID");
    std::string sessionId = "missing";
    if (session) {
        const std::string_view id(session);
        // Only these characters are logged as they are. A space or an equals sign in the variable
        // could otherwise look like further fields of the log line.
        const bool plain = id.size() <= 128 && id.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                                    "0123456789_-") == std::string_view::npos;
        sessionId = plain ? std::string(id) : "invalid";
    }
    long long desktopUid = -1;
    std::error_code ownerError;
    if (const std::optional<uid_t> owner = platform::getRuntimeDirectoryOwner(ownerError)) desktopUid = *owner;
    const char* homeKind = homeKindOf(std::getenv("HOME"));
    const platform::X11AuthorityLogFacts authority = platform::x11AuthorityLogFacts();
    const platform::X11DisplayLogFacts displayFacts = platform::x11DisplayLogFacts();
    const std::string& display = displayFacts.display;
    const int authPresent = authority.present ? 1 : 0;
    const std::string& authId = authority.pathId;
    ORVO_LOG_INFO(kTag) << "x11_environment euid=" << geteuid() << " egid=" << getegid()
                        << " desktop_uid=" << desktopUid << " logind_session_id=" << sessionId
                        << " display=" << display << " display_length=" << displayFacts.length
                        << " auth_present=" << authPresent << " auth_path_id=" << authId << " home_kind=" << homeKind;
}

// One monitor as a screen record; throws ScanFailure.
shared::streaming::ScreenSource scanMonitor(Display* display, XRRScreenResources* resources,
                                            const XRRMonitorInfo& monitor) {
    // The monitor's name is an atom that becomes the record's 32-bit signed id, hence the upper
    // limit. The positive width is also needed for the division that gives the scale.
    if (monitor.name > 2147483647 || monitor.width <= 0 || monitor.height <= 0 || monitor.noutput < 1) {
        throw ScanFailure{"invalid_monitor_geometry"};
    }
    shared::streaming::ScreenSource record;
    record.id = static_cast<std::int32_t>(monitor.name);
    record.isPrimary = monitor.primary;
    // Both size pairs start as the monitor's size on the desktop. The first output then replaces
    // width and height with its mode's pixels, and the last pair keeps the desktop size.
    record.current = {monitor.x, monitor.y, monitor.width, monitor.height, monitor.width, monitor.height};
    RRCrtc firstCrtc = 0;
    bool oneCrtc = true;
    for (int j = 0; j < monitor.noutput; ++j) {
        OutputPtr output(XRRGetOutputInfo(display, resources, monitor.outputs[j]));
        // An output without a CRTC counts as changed too, because an active monitor should have
        // one. This is the only reason for which the caller probes and scans again.
        if (!output || output->connection != RR_Connected || output->crtc == 0) throw ScanFailure{"output_changed"};
        CrtcPtr crtc(XRRGetCrtcInfo(display, resources, output->crtc));
        if (!crtc) throw ScanFailure{"current_mode_unavailable"};
        const XRRModeInfo* mode = findMode(resources, crtc->mode);
        if (!mode || mode->width == 0 || mode->height == 0) throw ScanFailure{"current_mode_unavailable"};
        // Several outputs are accepted as one monitor only if each shows the whole area, as
        // mirrored outputs do. A monitor tiled from two halves fails here.
        if (monitor.noutput >= 2 && (crtc->x != monitor.x || crtc->y != monitor.y ||
                                     int(crtc->width) != monitor.width || int(crtc->height) != monitor.height)) {
            throw ScanFailure{"unmapped_multi_output_geometry"};
        }
        std::wstring name;
        if (!utils::string::utf8ToWide(std::string_view(output->name, output->nameLen), name)) {
            throw ScanFailure{"invalid_output_name"};
        }
        const auto [w, h] = rotatedSize(*mode, crtc->rotation);
        if (j > 0 && (w != record.current.width || h != record.current.height)) {
            throw ScanFailure{"unmapped_multi_output_pixels"};
        }
        if (j == 0) {
            record.identity.name = name;
            record.identity.displayName = name;
            record.current.width = w;
            record.current.height = h;
            // The scale is mode pixels per desktop pixel in percent: a 3840 wide mode on a monitor
            // 1920 wide gives 200, and equal widths give 100.
            record.identity.currentDpi = static_cast<std::int32_t>(std::lround(w * 100.0 / monitor.width));
            if (mode->hTotal != 0 && mode->vTotal != 0) {
                record.fps = static_cast<std::int32_t>(std::lround(refreshRate(*mode)));
            }
            firstCrtc = output->crtc;
            // Stays true only while one CRTC at a non-negative position drives all outputs.
            // changeOnScreen refuses the other cases, so the list must not offer sizes for them.
            oneCrtc = crtc->x >= 0 && crtc->y >= 0;
        } else if (output->crtc != firstCrtc) {
            oneCrtc = false;
        }
        std::vector<shared::streaming::ScreenSource::Rect> modes;
        for (int m = 0; m < output->nmode; ++m) {
            const XRRModeInfo* listed = findMode(resources, output->modes[m]);
            if (!listed) throw ScanFailure{"mode_changed"};
            if (!isModeUsableOnCrtc(display, resources, *crtc, listed->id)) continue;
            const auto [mw, mh] = rotatedSize(*listed, crtc->rotation);
            // Modes that differ only in refresh rate produce the same size more than once; repeats
            // are not removed here.
            modes.push_back({0, 0, mw, mh, mw, mh});
        }
        if (j == 0) {
            record.resolutions = std::move(modes);
        } else {
            // Keeps only sizes that all outputs share: with 1920x1080 and 1280x1024 on the first
            // and 1920x1080 and 1024x768 on the second, 1920x1080 remains.
            std::erase_if(record.resolutions, [&](const auto& kept) {
                return std::none_of(modes.begin(), modes.end(), [&](const auto& mode) {
                    return mode.left == kept.left && mode.top == kept.top && mode.width == kept.width &&
                           mode.height == kept.height;
                });
            });
        }
    }
    if (!oneCrtc) {
        std::erase_if(record.resolutions, [&](const auto& mode) {
            return mode.width != record.current.width || mode.height != record.current.height;
        });
    }
    return record;
}

// Appends every monitor of every X screen to `records`; throws ScanFailure
// with the records built so far left in place.
void scanScreens(Display* display, std::vector<shared::streaming::ScreenSource>& records) {
    for (int screen = 0; screen < ScreenCount(display); ++screen) {
        ResourcesPtr resources = currentResources(display, screen);
        int count = 0;
        MonitorsPtr monitors(XRRGetMonitors(display, RootWindow(display, screen), True, &count));
        // A count of 0 is not a failure: the screen adds no records and the scan goes on.
        if (!resources || (count > 0 && !monitors)) throw ScanFailure{"snapshot_unavailable"};
        for (int i = 0; i < count; ++i) {
            records.push_back(scanMonitor(display, resources.get(), monitors.get()[i]));
        }
        ResourcesPtr after = currentResources(display, screen);
        // The scan runs without a server grab, so the layout can change between two requests. A
        // different timestamp means the records may mix two layouts, and the scan is given up.
        if (!after || after->configTimestamp != resources->configTimestamp) {
            throw ScanFailure{"configuration_changed"};
        }
    }
}

// Makes the server probe every screen's outputs and refresh their state.
void probeOutputs(Display* display) {
    for (int screen = 0; screen < ScreenCount(display); ++screen) {
        // The result is dropped on purpose. Unlike the "Current" variant, this request makes the
        // server query the hardware, and that effect is what is wanted.
        ResourcesPtr probed(XRRGetScreenResources(display, RootWindow(display, screen)));
    }
}

}  // namespace

// Returns false on failure and leaves `screens` untouched. A scan that works but finds no monitor
// returns true with an empty list, so callers must tell the two apart.
bool getX11ScreenList(std::vector<shared::streaming::ScreenSource>& screens) {
    logEnvironmentOnce();
    const std::string display = platform::x11DisplayLogFacts().display;
    const platform::X11AuthorityLogFacts authority = platform::x11AuthorityLogFacts();
    const int authPresent = authority.present ? 1 : 0;
    const std::string& authId = authority.pathId;
    const platform::TrappedX11Display connection(nullptr);
    if (!connection) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
            << "x11_display_open result=failed purpose=display_scan display=" << display
            << " auth_present=" << authPresent << " auth_path_id=" << authId << " euid=" << geteuid()
            << " reason=display_open_failed native_code_available=0";
        return false;
    }
    static thread_local bool openLogged = false;
    if (!openLogged) {
        openLogged = true;
        ORVO_LOG_INFO(kTag) << "x11_display_open result=success purpose=display_scan display=" << display
                            << " auth_present=" << authPresent << " auth_path_id=" << authId << " euid=" << geteuid();
    }
    int major = 1;
    int minor = 5;
    if (!XRRQueryVersion(connection.get(), &major, &minor)) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100) << "x11_randr_query result=failed reason=query_failed required=1.5";
        return false;
    }
    // The monitor requests used by the scan came with RandR 1.5, so 1.4 is refused while 1.5 and
    // 2.0 pass.
    if (major < 1 || (major == 1 && minor < 5)) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
            << "x11_randr_query result=failed reason=version_too_old required=1.5 version=" << major << "." << minor;
        return false;
    }
    std::vector<shared::streaming::ScreenSource> records;
    try {
        try {
            scanScreens(connection.get(), records);
        } catch (const ScanFailure& failure) {
            // Other reasons go on to the outer handler, as does any failure of the second scan, so
            // there is at most one retry.
            if (std::string_view(failure.reason) != "output_changed") throw;
            // A monitor switched on during the session can show up with an
            // output whose connection state the server refreshes only when the
            // outputs are probed (Xorg's dummy driver does so): probe once and
            // scan the settled layout again.
            probeOutputs(connection.get());
            // The first scan leaves the records it had finished; without clearing them those
            // monitors would be listed twice.
            records.clear();
            scanScreens(connection.get(), records);
        }
    } catch (const ScanFailure& failure) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100) << "display_scan result=failed backend=x11 screen_count="
                                                   << records.size() << " reason=" << failure.reason;
        return false;
    }
    screens = std::move(records);
    if (screens.empty()) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
            << "display_scan result=failed backend=x11 screen_count=0 reason=no_monitors";
        return true;
    }
    static thread_local bool successLogged = false;
    if (!successLogged) {
        successLogged = true;
        ORVO_LOG_INFO(kTag) << "display_scan result=success backend=x11 screen_count=" << screens.size()
                            << " randr_version=" << major << "." << minor;
    }
    return true;
}

std::vector<DisplaySetting> saveX11DisplaySettings() {
    const platform::TrappedX11Display display(nullptr);
    if (!display) return {};
    // Held across all screens, so the entries describe a single moment.
    ServerGrab grab(display.get());
    std::vector<DisplaySetting> entries;
    for (int screen = 0; screen < ScreenCount(display.get()); ++screen) {
        std::optional<X11ScreenState> state = captureX11ScreenState(display.get(), screen);
        // All or nothing: entries of earlier screens are dropped too, so a caller never gets a
        // partial set that looks complete.
        if (!state) return {};
        auto snapshot = std::make_shared<X11DisplaySnapshot>(*state);
        for (const auto& [id, crtc] : state->crtcs) {
            if (crtc.mode == 0) continue;
            for (const RROutput output : crtc.outputs) {
                const auto it = state->outputs.find(output);
                if (it == state->outputs.end() || !utils::string::isValidUtf8(it->second.name)) return {};
                // One entry per output, so mirrored outputs on one CRTC give several with the same
                // size. The size is the rotated one. The second -1 says that no scale was saved.
                entries.push_back({it->second.name, static_cast<std::int32_t>(crtc.width),
                                   static_cast<std::int32_t>(crtc.height), snapshot, -1, -1, false});
            }
        }
    }
    return entries;
}

namespace {

// The output's mode of that size closest in refresh rate to the current one.
std::optional<RRMode> chooseMode(Display* display, XRRScreenResources* resources, const XRROutputInfo& output,
                                 const XRRCrtcInfo& crtc, const XRRModeInfo& current, unsigned rotation, int width,
                                 int height, bool& refused) {
    std::optional<RRMode> best;
    double bestDistance = 0;
    const double currentRate = refreshRate(current);
    for (int m = 0; m < output.nmode; ++m) {
        const XRRModeInfo* mode = findMode(resources, output.modes[m]);
        // An output listing a mode that the resources don't know means the two reads disagree.
        // `refused` then stops the change instead of choosing from inconsistent data.
        if (!mode) {
            refused = true;
            return std::nullopt;
        }
        if (rotatedSize(*mode, rotation) != std::make_pair(width, height)) continue;
        if (!isModeUsableOnCrtc(display, resources, crtc, mode->id)) continue;
        const double distance = std::fabs(refreshRate(*mode) - currentRate);
        // At a current 60 Hz, a 59.94 Hz mode (distance 0.06) beats a 75 Hz one (distance 15). On
        // a tie the first listed stays. The current mode wins whenever it has the requested size,
        // and the next line keeps it from being replaced.
        if (!best || distance < bestDistance || mode->id == current.id) {
            if (best && *best == current.id) continue;
            best = mode->id;
            bestDistance = distance;
        }
    }
    return best;
}

// Changes the mode of the CRTC that drives the output, checks the result and rolls back if it
// differs. `before` must be a capture taken under the same server grab, as it serves as both the
// expected result and the rollback target.
bool changeOnScreen(Display* display, const X11ScreenState& before, RROutput outputId, int width, int height) {
    const auto owner = std::find_if(before.crtcs.begin(), before.crtcs.end(), [&](const auto& entry) {
        return std::find(entry.second.outputs.begin(), entry.second.outputs.end(), outputId) != entry.second.outputs.end();
    });
    if (owner == before.crtcs.end()) return false;
    // Working on a copy keeps position, rotation and the full output list, so outputs mirrored on
    // this CRTC change along with the named one.
    X11CrtcState target = owner->second;
    ResourcesPtr resources = currentResources(display, before.screen);
    if (!resources) return false;
    OutputPtr output(XRRGetOutputInfo(display, resources.get(), outputId));
    CrtcPtr crtc(XRRGetCrtcInfo(display, resources.get(), target.crtc));
    const XRRModeInfo* current = findMode(resources.get(), target.mode);
    if (!output || !crtc || !current || output->nmode == 0) return false;
    bool refused = false;
    const std::optional<RRMode> best =
        chooseMode(display, resources.get(), *output, *crtc, *current, target.rotation, width, height, refused);
    if (refused || !best) return false;
    // The mode is already in force, so this succeeds without sending a change.
    if (*best == target.mode) return true;
    int count = 0;
    MonitorsPtr monitors(XRRGetMonitors(display, RootWindow(display, before.screen), True, &count));
    if (count > 0 && !monitors) return false;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& monitor = monitors.get()[i];
        if (std::find(monitor.outputs, monitor.outputs + monitor.noutput, outputId) == monitor.outputs + monitor.noutput) {
            continue;
        }
        for (int o = 0; o < monitor.noutput; ++o) {
            OutputPtr info(XRRGetOutputInfo(display, resources.get(), monitor.outputs[o]));
            // If the monitor also uses another CRTC, changing only this one would break the
            // monitor apart, so the request is refused while nothing has been touched.
            if (!info || info->crtc != target.crtc) return false;
        }
    }
    if (target.outputs.empty() || target.x < 0 || target.y < 0) return false;
    target.mode = *best;
    target.width = static_cast<std::uint32_t>(width);
    target.height = static_cast<std::uint32_t>(height);
    // The sums are made in 64 bits because the int additions below could overflow.
    if (std::int64_t(target.x) + width > INT_MAX || std::int64_t(target.y) + height > INT_MAX) return false;
    const bool applied =
        setX11ScreenSize(display, before, std::max(before.rootWidth, target.x + width),
                         std::max(before.rootHeight, target.y + height)) &&
        setX11CrtcConfig(display, before.screen, target);
    if (applied) {
        const std::optional<X11ScreenState> after = captureX11ScreenState(display, before.screen);
        // The expected layout is the earlier one with just this CRTC replaced. If the server moved
        // or switched off another CRTC, or an output changed meanwhile, the comparison fails and
        // the change is undone.
        std::map<RRCrtc, X11CrtcState> expected = before.crtcs;
        expected[target.crtc] = target;
        if (after && after->crtcs == expected && after->outputs == before.outputs) return true;
    }
    const bool restored = restoreX11ScreenState(display, before);
    ORVO_LOG_WARN(kTag) << "display_native_change result=failed backend=x11 restored=" << (restored ? 1 : 0);
    return false;
}

}  // namespace

// Looks for a connected output of that name, screen by screen, and the first match decides the
// result. The grab spans capture, change, check and rollback, so no other client can change the
// layout between them.
bool setX11MonitorResolution(std::string_view name, int width, int height) {
    const platform::TrappedX11Display display(nullptr);
    if (!display) return false;
    ServerGrab grab(display.get());
    for (int screen = 0; screen < ScreenCount(display.get()); ++screen) {
        const std::optional<X11ScreenState> before = captureX11ScreenState(display.get(), screen);
        if (!before) return false;
        for (const auto& [id, output] : before->outputs) {
            if (output.name == name) return changeOnScreen(display.get(), *before, id, width, height);
        }
    }
    return false;
}

}  // namespace support::display::detail
