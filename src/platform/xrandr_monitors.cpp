/*
 * Answers questions about monitors by following RandR's chain from output to CRTC to mode, with a
 * TrappedX11Display created for each query. findWindowMonitor places the window in root
 * coordinates, lets chooseMonitorForWindow pick a monitor and then looks up the mode driving one
 * of that monitor's outputs; getWindowMonitorModeSize passes on only the mode size. The refresh
 * rate arithmetic and the monitor choice need no X server. Failed queries leave the caller's
 * output arguments as they were, and the refresh rate query falls back to 30.
 */
#include "platform/xrandr_monitors.h"

#include "platform/trapped_x11_display.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// RandR results have their own free functions, hence one deleter per type. unique_ptr does not
// call its deleter for null, so a failed request needs no special care.
struct ResourcesFree {
    void operator()(XRRScreenResources* resources) const { XRRFreeScreenResources(resources); }
};
struct OutputFree {
    void operator()(XRROutputInfo* output) const { XRRFreeOutputInfo(output); }
};
struct CrtcFree {
    void operator()(XRRCrtcInfo* crtc) const { XRRFreeCrtcInfo(crtc); }
};
struct MonitorsFree {
    void operator()(XRRMonitorInfo* monitors) const { XRRFreeMonitors(monitors); }
};

using ResourcesPtr = std::unique_ptr<XRRScreenResources, ResourcesFree>;
using OutputPtr = std::unique_ptr<XRROutputInfo, OutputFree>;
using CrtcPtr = std::unique_ptr<XRRCrtcInfo, CrtcFree>;
using MonitorsPtr = std::unique_ptr<XRRMonitorInfo, MonitorsFree>;

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

// A function-local static is created on first use, and C++ makes that initialization thread-safe.
std::mutex& refreshRateMutex() {
    static std::mutex mutex;
    return mutex;
}

// With needVersion false it returns before touching major and minor, so callers that need the
// numbers must pass true.
bool hasRandr(Display* display, bool needVersion, int* major = nullptr, int* minor = nullptr) {
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase)) return false;
    if (!needVersion) return true;
    int localMajor = 0, localMinor = 0;
    if (!XRRQueryVersion(display, &localMajor, &localMinor)) return false;
    if (major) *major = localMajor;
    if (minor) *minor = localMinor;
    return true;
}

// An output that is connected and driven by a CRTC.
OutputPtr usableOutput(Display* display, XRRScreenResources* resources, RROutput id) {
    OutputPtr output(XRRGetOutputInfo(display, resources, id));
    if (!output || output->connection != RR_Connected || output->crtc == 0) return nullptr;
    return output;
}

// A CRTC stores only a mode id, so the size comes from the matching entry in resources. False
// leaves width and height unchanged.
bool crtcModeSize(Display* display, XRRScreenResources* resources, RRCrtc crtcId, std::int32_t& width,
                  std::int32_t& height) {
    CrtcPtr crtc(XRRGetCrtcInfo(display, resources, crtcId));
    if (!crtc || crtc->mode == 0) return false;
    for (int i = 0; i < resources->nmode; ++i) {
        const XRRModeInfo& mode = resources->modes[i];
        if (mode.id != crtc->mode || mode.width == 0 || mode.height == 0) continue;
        // Mode sizes describe the unrotated picture. A 1920x1080 mode turned by 90 or 270 degrees
        // is reported as 1080x1920; 180 degrees swaps nothing.
        const bool sideways = (crtc->rotation & (RR_Rotate_90 | RR_Rotate_270)) != 0;
        width = static_cast<std::int32_t>(sideways ? mode.height : mode.width);
        height = static_cast<std::int32_t>(sideways ? mode.width : mode.height);
        return true;
    }
    return false;
}

}  // namespace

std::int32_t modeRefreshRate(std::uint64_t dotClock, std::uint32_t horizontalTotal, std::uint32_t verticalTotal,
                             std::uint32_t modeFlags) {
    if (dotClock == 0 || horizontalTotal == 0 || verticalTotal == 0) return 0;
    // The pixel clock divided by the pixels of a full frame, blanking included: 148500000 / 2200 /
    // 1125 = 60.
    double rate = static_cast<double>(dotClock) / horizontalTotal / verticalTotal;
    // An interlaced frame is sent as two fields, so 74250000 / 2200 / 1125 = 30 becomes 60. Double
    // scan draws each line twice and halves the rate.
    if (modeFlags & kModeInterlaced) rate *= 2;
    if (modeFlags & kModeDoubleScan) rate *= 0.5;
    // The upper bound keeps the conversion to 32 bits in range; 0 stands for an unknown rate.
    if (!std::isfinite(rate) || rate <= 0 || rate > std::numeric_limits<std::int32_t>::max()) return 0;
    return static_cast<std::int32_t>(std::lround(rate));
}

// The largest overlap wins, and the squared distance settles equal overlaps. With 1920x1080
// monitors at x = 0 and x = 1920, a 400x300 window at x = 1800 covers 36000 and 84000 pixels, so
// the second is chosen. At x = 4000 both overlaps are 0, and the gaps 2080 and 160 again favour
// the second. Full ties keep the earlier monitor.
int chooseMonitorForWindow(const std::vector<MonitorRect>& monitors, const MonitorRect& window) {
    const std::int64_t windowRight = window.x + window.width;
    const std::int64_t windowBottom = window.y + window.height;
    int chosen = -1;
    // Starting below zero lets the first usable monitor win even without overlap, so -1 is
    // returned only when no monitor is usable.
    std::int64_t bestOverlap = -1;
    std::int64_t bestGap = 0;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const MonitorRect& m = monitors[i];
        // A monitor without outputs has no mode for findWindowMonitor to look up, so it must not
        // be chosen.
        if (m.outputCount <= 0 || m.width <= 0 || m.height <= 0) continue;
        const std::int64_t right = m.x + m.width;
        const std::int64_t bottom = m.y + m.height;
        const std::int64_t overlapWidth = std::max<std::int64_t>(0, std::min(right, windowRight) - std::max(m.x, window.x));
        const std::int64_t overlapHeight =
            std::max<std::int64_t>(0, std::min(bottom, windowBottom) - std::max(m.y, window.y));
        const std::int64_t overlap = overlapWidth * overlapHeight;
        const std::int64_t dx = std::max<std::int64_t>({0, m.x - windowRight, window.x - right});
        const std::int64_t dy = std::max<std::int64_t>({0, m.y - windowBottom, window.y - bottom});
        const std::int64_t gap = dx * dx + dy * dy;
        if (overlap > bestOverlap || (overlap == bestOverlap && gap < bestGap)) {
            chosen = static_cast<int>(i);
            bestOverlap = overlap;
            bestGap = gap;
        }
    }
    return chosen;
}

std::int32_t getMaxDisplayRefreshRate() {
    std::lock_guard<std::mutex> lock(refreshRateMutex());
    // Both the fallback and the lower limit: a single 24 Hz output still gives 30, while 60 and
    // 144 give 144.
    std::int32_t rate = 30;
    const TrappedX11Display display(nullptr);
    if (!display) return rate;
    if (!hasRandr(display.get(), true)) return rate;
    ResourcesPtr resources(XRRGetScreenResourcesCurrent(display.get(), DefaultRootWindow(display.get())));
    if (!resources) return rate;
    for (int i = 0; i < resources->noutput; ++i) {
        OutputPtr output = usableOutput(display.get(), resources.get(), resources->outputs[i]);
        if (!output) continue;
        CrtcPtr crtc(XRRGetCrtcInfo(display.get(), resources.get(), output->crtc));
        if (!crtc || crtc->mode == 0) continue;
        for (int m = 0; m < resources->nmode; ++m) {
            const XRRModeInfo& mode = resources->modes[m];
            if (mode.id != crtc->mode) continue;
            rate = std::max(rate, modeRefreshRate(mode.dotClock, mode.hTotal, mode.vTotal,
                                                  static_cast<std::uint32_t>(mode.modeFlags)));
            break;
        }
    }
    return rate;
}

bool getOutputModeSize(const std::string& outputName, std::int32_t& width, std::int32_t& height) {
    if (outputName.empty()) return false;
    const TrappedX11Display display(nullptr);
    if (!display) return false;
    if (!hasRandr(display.get(), false)) return false;
    ResourcesPtr resources(XRRGetScreenResourcesCurrent(display.get(), DefaultRootWindow(display.get())));
    if (!resources || resources->noutput == 0) return false;
    for (int i = 0; i < resources->noutput; ++i) {
        OutputPtr output = usableOutput(display.get(), resources.get(), resources->outputs[i]);
        if (!output) continue;
        // RandR gives the name with an explicit length, so the string is built from that and not
        // from a terminator.
        if (std::string(output->name, static_cast<std::size_t>(output->nameLen)) != outputName) continue;
        // The first usable output with this name decides the result; if its mode can't be
        // resolved, no later output is tried.
        return crtcModeSize(display.get(), resources.get(), output->crtc, width, height);
    }
    return false;
}

bool findWindowMonitor(unsigned long window, WindowMonitorGeometry& geometry) {
    const TrappedX11Display display(nullptr);
    if (!display) return false;
    int major = 0, minor = 0;
    if (!hasRandr(display.get(), true, &major, &minor)) return false;
    // Monitor objects came with RandR 1.5, so 1.4 is refused.
    if (major < 1 || (major == 1 && minor < 5)) return false;

    // Asked through XCB so that a window that is already gone comes back as
    // an error reply: through Xlib its BadWindow would go to the process's
    // error handler, and the default one ends the program.
    xcb_connection_t* connection = XGetXCBConnection(display.get());
    if (connection == nullptr) return false;
    const auto windowId = static_cast<xcb_window_t>(window);
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_get_geometry_reply_t> size(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, windowId), &error));
    std::free(error);
    if (!size) return false;
    // The window's own root is used from here on, because it may be on a screen other than the
    // default one.
    const Window root = size->root;
    error = nullptr;
    // Translating the window's own (0, 0) gives its position on the root. The x and y of the
    // geometry reply are relative to the parent, which may be a window manager's frame.
    XcbReply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, windowId, size->root, 0, 0), &error));
    std::free(error);
    if (!origin || !origin->same_screen) return false;
    // The last value only fills outputCount, which the chooser does not read for the window.
    const MonitorRect windowRect{origin->dst_x, origin->dst_y, size->width, size->height, 1};

    int count = 0;
    MonitorsPtr monitors(XRRGetMonitors(display.get(), root, True, &count));
    if (!monitors || count <= 0) return false;
    std::vector<MonitorRect> rects;
    // Every monitor is copied, even an unusable one, so that the chosen index also fits the
    // monitors array.
    for (int i = 0; i < count; ++i)
        rects.push_back({monitors.get()[i].x, monitors.get()[i].y, monitors.get()[i].width,
                         monitors.get()[i].height, monitors.get()[i].noutput});
    const int chosen = chooseMonitorForWindow(rects, windowRect);
    if (chosen < 0) return false;

    ResourcesPtr resources(XRRGetScreenResourcesCurrent(display.get(), root));
    if (!resources) return false;
    const XRRMonitorInfo& monitor = monitors.get()[chosen];
    // A monitor can span several outputs; the first one with a resolvable mode supplies the size,
    // and geometry is written only then.
    for (int i = 0; i < monitor.noutput; ++i) {
        OutputPtr output = usableOutput(display.get(), resources.get(), monitor.outputs[i]);
        std::int32_t modeWidth = 0, modeHeight = 0;
        if (!output || !crtcModeSize(display.get(), resources.get(), output->crtc, modeWidth, modeHeight)) continue;
        geometry = WindowMonitorGeometry{monitor.x, monitor.y, monitor.width, monitor.height, modeWidth, modeHeight};
        return true;
    }
    return false;
}

// There is no result to test: on failure width and height keep the caller's values, so they should
// hold usable defaults beforehand.
void getWindowMonitorModeSize(unsigned long window, std::int32_t& width, std::int32_t& height) {
    WindowMonitorGeometry geometry;
    if (!findWindowMonitor(window, geometry)) return;
    width = geometry.modeWidth;
    height = geometry.modeHeight;
}

}  // namespace platform
