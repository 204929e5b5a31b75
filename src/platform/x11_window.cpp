/*
 * Property, attribute and message requests travel over the XCB connection beneath the caller's
 * Xlib display, so failures come back as null replies or error values to test; the XRes query uses
 * Xlib calls. A window is found by marker, tagged with setWindowUtf8Property and checked again
 * with verifyProcessWindow before later use, because window ids and pids can both be reused. The
 * lookup narrows in steps: process start time, client list, each window's claimed pid, its XRes
 * pid and last its texts.
 */
#include "platform/x11_window.h"

#include "platform/process_info.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace platform {

namespace {

// XCB hands out replies and errors allocated with malloc, so they must be released with free, not
// delete.
struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

constexpr std::uint32_t kTextPropertyUnits = 1024;   // 4096 bytes
// Room for 4096 window ids of 4 bytes each. A longer list leaves bytes_after nonzero, and the
// lookup then gives up, since uniqueness can't be judged from part of the list.
constexpr std::uint32_t kClientListUnits = 4096;

// Each call waits for a server round trip and creates the atom if it does not exist yet. The null
// error argument makes XCB discard the error, so failure shows only as XCB_ATOM_NONE.
xcb_atom_t internAtom(xcb_connection_t* connection, const std::string& name) {
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The units are 32-bit words, not bytes. On a type mismatch the server still replies, but without
// value bytes, so callers must check length, format or type as well as null.
XcbReply<xcb_get_property_reply_t> getProperty(xcb_connection_t* connection, std::uint32_t window, xcb_atom_t atom,
                                               xcb_atom_t type, std::uint32_t units) {
    return XcbReply<xcb_get_property_reply_t>(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, atom, type, 0, units), nullptr));
}

xcb_window_t rootWindow(_XDisplay* display) {
    return static_cast<xcb_window_t>(DefaultRootWindow(display));
}

// A pid can be reused after its process ends; pairing it with the start time tells the two
// processes apart. An unreadable process counts as no match.
bool processHasStartTime(std::uint32_t pid, std::uint64_t startTime, uid_t uid) {
    std::optional<ProcessStat> stat = readProcessStat(pid, uid);
    return stat && stat->startTime == startTime;
}

// An absent property or one of another type yields length 0 and so false. This is only the
// window's own claim, which windowBelongsToProcess has to confirm.
bool windowPidPropertyIs(xcb_connection_t* connection, std::uint32_t window, xcb_atom_t pidAtom, std::uint32_t pid) {
    auto reply = getProperty(connection, window, pidAtom, XCB_ATOM_CARDINAL, 1);
    if (!reply || xcb_get_property_value_length(reply.get()) != 4) return false;
    std::uint32_t value;
    std::memcpy(&value, xcb_get_property_value(reply.get()), 4);
    return value == pid;
}

}  // namespace

// The connection belongs to the Xlib display and ends with it, so callers must not disconnect it.
xcb_connection_t* getXcbConnection(_XDisplay* display) {
    return display ? XGetXCBConnection(display) : nullptr;
}

bool windowBelongsToProcess(_XDisplay* display, std::uint32_t window, std::uint32_t pid) {
    if (display == nullptr || window == 0 || pid == 0) return false;
    int major = 0, minor = 0;
    if (!XResQueryVersion(display, &major, &minor)) return false;
    // Client id queries arrived with XRes 1.2: version 1.1 is refused, 1.2 and 2.0 pass.
    if (major < 1 || (major == 1 && minor < 2)) return false;
    XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(display, 1, &spec, &count, &values) != 0 || count <= 0 || values == nullptr) {
        if (values) XResClientIdsDestroy(count, values);
        return false;
    }
    bool found = false;
    for (long i = 0; i < count && !found; ++i) {
        const XResClientIdValue& value = values[i];
        // The length is in bytes, so anything below 4 can't hold a pid and must not be copied
        // from.
        if (!(value.spec.mask & XRES_CLIENT_ID_PID_MASK) || value.length < 4 || value.value == nullptr) continue;
        std::uint32_t reported;
        std::memcpy(&reported, value.value, 4);
        found = reported == pid;
    }
    XResClientIdsDestroy(count, values);
    return found;
}

std::string readWindowTextProperty(_XDisplay* display, std::uint32_t window, const std::string& atomName) {
    xcb_connection_t* connection = getXcbConnection(display);
    if (window == 0 || connection == nullptr) return {};
    auto reply = getProperty(connection, window, internAtom(connection, atomName), XCB_GET_PROPERTY_TYPE_ANY,
                             kTextPropertyUnits);
    // An absent property has format 0 and ends here too. Cut-off text is refused because a
    // truncated value could equal an expected one.
    if (!reply || reply->format != 8 || reply->bytes_after != 0) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

bool titleMatchesMarker(std::string_view title, std::string_view marker) {
    if (marker.empty() || marker.size() > title.size()) return false;
    if (title.substr(0, marker.size()) != marker) return false;
    std::string_view rest = title.substr(marker.size());
    if (rest.empty()) return true;
    if (rest.size() >= 3 && rest.substr(0, 3) == " - ") return true;
    // The em dash takes three bytes in UTF-8, which with its two spaces makes five. For marker
    // "term-1", the title "term-1-xterm" leaves "-xterm" and fails both separators.
    return rest.size() >= 5 && rest.substr(0, 5) == " \xE2\x80\x94 ";
}

std::uint32_t findProcessWindowByMarker(_XDisplay* display, std::uint32_t pid, std::uint64_t startTime,
                                        const std::string& marker, uid_t uid) {
    xcb_connection_t* connection = getXcbConnection(display);
    // An empty marker must stop here: a window without WM_WINDOW_ROLE reads as empty text and
    // would equal it.
    if (connection == nullptr || !processHasStartTime(pid, startTime, uid) || marker.empty()) return 0;
    auto list = getProperty(connection, rootWindow(display), internAtom(connection, "_NET_CLIENT_LIST"),
                            XCB_ATOM_WINDOW, kClientListUnits);
    if (!list || list->format != 32 || list->type != XCB_ATOM_WINDOW || list->bytes_after != 0) return 0;
    const int count = xcb_get_property_value_length(list.get()) / 4;
    std::vector<std::uint32_t> windows(static_cast<std::size_t>(count));
    // XCB delivers 32-bit items packed in 4 bytes, unlike Xlib, which widens them to long.
    std::memcpy(windows.data(), xcb_get_property_value(list.get()), windows.size() * 4);

    const xcb_atom_t pidAtom = internAtom(connection, "_NET_WM_PID");
    std::uint32_t found = 0;
    for (std::uint32_t window : windows) {
        // The property check runs first because it costs one request, and windows of other
        // processes drop out before the XRes calls.
        if (!windowPidPropertyIs(connection, window, pidAtom, pid) || !windowBelongsToProcess(display, window, pid))
            continue;
        const bool matches = readWindowTextProperty(display, window, "WM_WINDOW_ROLE") == marker ||
                             titleMatchesMarker(readWindowTextProperty(display, window, "_NET_WM_NAME"), marker) ||
                             titleMatchesMarker(readWindowTextProperty(display, window, "WM_NAME"), marker);
        if (!matches) continue;
        if (found != 0) return 0;  // ambiguous
        found = window;
    }
    return found;
}

bool verifyProcessWindow(_XDisplay* display, std::uint32_t window, std::uint32_t pid, std::uint64_t startTime,
                         const std::string& atomName, uid_t uid, const std::string& expectedValue) {
    if (display == nullptr || window == 0 || atomName.empty()) return false;
    if (!processHasStartTime(pid, startTime, uid) || !windowBelongsToProcess(display, window, pid)) return false;
    // A failed read also gives empty text, so with an empty expectedValue this line alone does not
    // prove that the window exists; the attributes request below does.
    if (readWindowTextProperty(display, window, atomName) != expectedValue) return false;
    xcb_connection_t* connection = getXcbConnection(display);
    XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
    return attributes != nullptr;
}

bool setWindowUtf8Property(_XDisplay* display, std::uint32_t window, const char* atomName, const std::string& value) {
    xcb_connection_t* connection = getXcbConnection(display);
    if (atomName == nullptr || *atomName == '\0' || window == 0 || value.empty() || connection == nullptr)
        return false;
    // The checked form lets xcb_request_check wait for the server's verdict, so a window that no
    // longer exists turns into false.
    xcb_void_cookie_t cookie = xcb_change_property_checked(
        connection, XCB_PROP_MODE_REPLACE, window, internAtom(connection, atomName),
        internAtom(connection, "UTF8_STRING"), 8, static_cast<std::uint32_t>(value.size()), value.data());
    XcbReply<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
    xcb_flush(connection);
    return error == nullptr;
}

bool sendWindowManagerMessage(_XDisplay* display, std::uint32_t window, const std::string& atomName) {
    xcb_connection_t* connection = getXcbConnection(display);
    if (window == 0 || connection == nullptr) return false;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = internAtom(connection, atomName);
    // _NET_CLOSE_WINDOW carries (timestamp, source); the others (source, timestamp).
    // Source 1 says the request comes from an application.
    if (atomName == "_NET_CLOSE_WINDOW") {
        event.data.data32[0] = 0;
        event.data.data32[1] = 1;
    } else {
        event.data.data32[0] = 1;
        event.data.data32[1] = 0;
    }
    // Both substructure masks are what EWMH asks for, so that the window manager receives the
    // event. True means the server accepted it, not that the window manager acted on it.
    xcb_void_cookie_t cookie = xcb_send_event_checked(
        connection, 0, rootWindow(display),
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&event));
    XcbReply<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
    xcb_flush(connection);
    return error == nullptr;
}

}  // namespace platform
