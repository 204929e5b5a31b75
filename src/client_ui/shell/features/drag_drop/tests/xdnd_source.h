#pragma once

// A drag source of the tests: a small X client of its own that owns
// "XdndSelection" and answers TARGETS with or without "text/uri-list", and
// the left button held or released with xdotool. Call serve() while
// waiting so that its requests are answered. Not thread-safe.

#include <QProcess>
#include <QStringList>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace drag_test {

class XdndSource {
public:
    XdndSource() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_) != 0) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xdnd_ = atom("XdndSelection");
        targets_ = atom("TARGETS");
        uriList_ = atom("text/uri-list");
        text_ = atom("UTF8_STRING");
        xcb_flush(connection_);
    }
    ~XdndSource() {
        if (connection_ != nullptr) xcb_disconnect(connection_);
    }
    XdndSource(const XdndSource&) = delete;
    XdndSource& operator=(const XdndSource&) = delete;

    bool ok() const { return connection_ != nullptr && xcb_connection_has_error(connection_) == 0; }

    // Takes the selection anew (a new owner for the monitor); one that does
    // not answer TARGETS refuses each conversion.
    void own(bool offerFiles, bool answerTargets = true) {
        offerFiles_ = offerFiles;
        answerTargets_ = answerTargets;
        xcb_set_selection_owner(connection_, window_, xdnd_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
    }
    void disown() {
        xcb_set_selection_owner(connection_, XCB_NONE, xdnd_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
    }
    // Answers the TARGETS requests that arrived; returns how many.
    int serve() {
        int answered = 0;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
                ++answered;
            }
            std::free(event);
        }
        xcb_flush(connection_);
        return answered;
    }

    // Repeats the answer to the last request, now with no property: what a
    // source that answers twice, or too late, sends.
    void answerAgainWithout() {
        xcb_selection_notify_event_t notify = last_;
        notify.property = XCB_NONE;
        xcb_send_event(connection_, 0, notify.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        xcb_flush(connection_);
    }

    static void pressButton() { QProcess::execute(QStringLiteral("xdotool"), {"mousedown", "1"}); }
    static void releaseButton() { QProcess::execute(QStringLiteral("xdotool"), {"mouseup", "1"}); }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply != nullptr ? reply->atom : 0;
        std::free(reply);
        return result;
    }

    void answer(const xcb_selection_request_event_t& request) {
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = XCB_NONE;
        if (request.target == targets_ && answerTargets_) {
            std::vector<xcb_atom_t> list = {targets_, text_};
            if (offerFiles_) list.push_back(uriList_);
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, request.property, XCB_ATOM_ATOM,
                                32, static_cast<uint32_t>(list.size()), list.data());
            notify.property = request.property;
        }
        xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        last_ = notify;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_atom_t xdnd_ = 0;
    xcb_atom_t targets_ = 0;
    xcb_atom_t uriList_ = 0;
    xcb_atom_t text_ = 0;
    bool offerFiles_ = true;
    bool answerTargets_ = true;
    xcb_selection_notify_event_t last_{};
};

}  // namespace drag_test
