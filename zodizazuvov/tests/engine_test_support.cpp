/*
 * Gives tests a relay, X displays and a plain X client to run against. Constructors record failure
 * in members that ok() reads, so check ok() before using an object. The display proxy probes the
 * real server for its RandR opcode, binds a TCP port, then hands its sockets to one thread that
 * polls and forwards for its sessions. Destructors wake and join the threads before the
 * descriptors or servers those threads use go away.
 */
#include "engine_test_support.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/support/x_server_process.h"

namespace zodizazuvov::testing {

InProcessRelay::InProcessRelay() {
    listening_ = server_.listen({"127.0.0.1", 0});
    if (listening_) thread_ = std::thread([this] { server_.run(); });
}

InProcessRelay::~InProcessRelay() {
    // The stop must precede the join, which waits for run() to return. The thread is not joinable
    // when listening failed.
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

// xcb_connect returns a connection object even on failure, so the destructor can disconnect
// unconditionally. After a failure screen_ stays null, which makes ok() false.
XClient::XClient(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(connection_)) return;
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    gc_ = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc_, screen_->root, 0, nullptr);
}

XClient::~XClient() { xcb_disconnect(connection_); }

bool XClient::ok() const { return screen_ && !xcb_connection_has_error(connection_); }

void XClient::fill(std::uint32_t rgb, int x, int y, int w, int h, std::uint32_t drawable) {
    const std::uint32_t values[] = {rgb};
    xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, values);
    const xcb_rectangle_t r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w),
                            static_cast<std::uint16_t>(h)};
    xcb_poly_fill_rectangle(connection_, drawable ? drawable : screen_->root, gc_, 1, &r);
    // The server handles one client's requests in order, so the reply to this unrelated query
    // proves the fill is done. Waiting for it also flushes the queued requests.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

std::uint32_t XClient::pixel(int x, int y, std::uint32_t drawable) {
    auto* reply = xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable ? drawable : screen_->root,
                      static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 1, 1, ~0u),
        nullptr);
    // Real pixels are masked to 24 bits below, so this value cannot be mistaken for one.
    if (!reply) return 0xdeadbeef;
    std::uint32_t value = 0;
    std::memcpy(&value, xcb_get_image_data(reply), 4);
    std::free(reply);
    return value & 0xffffff;
}

XvfbWithoutOurSegments::XvfbWithoutOurSegments() {
    if (::geteuid() != 0) {
        error_ = "a server in an IPC namespace of its own needs root";
        return;
    }
    // System V segment ids are looked up per IPC namespace, hence unshare. With -displayfd Xvfb
    // picks a free display number and writes it to descriptor 3; -noreset keeps it from resetting
    // when its last client leaves.
    number_ = orvo_test::launchXServer(
        {"unshare", "--ipc", "Xvfb", "-displayfd", "3", "-screen", "0", "320x240x24", "-nolisten", "tcp", "-noreset"},
        pid_, error_);
}

XvfbWithoutOurSegments::~XvfbWithoutOurSegments() {
    if (number_ >= 0) orvo_test::stopXServer(pid_, number_);
}

namespace {

bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // send may take part of the data, so the loop advances by what went out. MSG_NOSIGNAL
        // turns a closed peer into an error return instead of a SIGPIPE that would end the test
        // process.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// The size of the first whole unit a client sent (its connection setup,
// then one request at a time), 0 while it has not all arrived. The clients
// are this machine's, so numbers come least significant byte first.
std::size_t wholeUnit(const std::string& bytes, bool setupDone) {
    // Going through uint8_t keeps bytes from 0x80 up from being sign-extended where char is
    // signed.
    const auto byte = [&](std::size_t at) { return static_cast<std::size_t>(static_cast<std::uint8_t>(bytes[at])); };
    const auto card16 = [&](std::size_t at) { return byte(at) | byte(at + 1) << 8; };
    std::size_t size = 0;
    if (!setupDone) {
        if (bytes.size() < 12) return 0;
        // Twelve fixed bytes, then the authorization name and data, each padded to a multiple of
        // 4. An 18-byte name with 16 bytes of data gives 12 + 20 + 16 = 48.
        size = 12 + (card16(6) + 3) / 4 * 4 + (card16(8) + 3) / 4 * 4;
    } else {
        if (bytes.size() < 4) return 0;
        size = card16(2) * 4;
        if (size == 0) {  // BIG-REQUESTS: the length follows in 32 bits
            if (bytes.size() < 8) return 0;
            size = (card16(4) | card16(6) << 16) * 4;
        }
        // A 32-bit length of zero would give size 0, which passRequests takes for an incomplete
        // unit and would wait on for good.
        size = std::max<std::size_t>(size, 4);
    }
    return bytes.size() >= size ? size : 0;
}

}  // namespace

// Pairs one accepted client with its own connection to the display. run() closes both descriptors;
// the struct does not.
struct RandrWithoutMonitors::Session {
    int client = -1;
    int server = -1;
    bool setupDone = false;
    std::string pending;  // what the client sent short of a whole request
    bool open = true;
};

RandrWithoutMonitors::RandrWithoutMonitors(int displayNumber)
    : serverSocket_("/tmp/.X11-unix/X" + std::to_string(displayNumber)) {
    xcb_connection_t* probe = xcb_connect((":" + std::to_string(displayNumber)).c_str(), nullptr);
    const auto* randr = xcb_connection_has_error(probe) ? nullptr : xcb_get_extension_data(probe, &xcb_randr_id);
    // The server assigns this opcode at run time, the same for all its clients. It is copied
    // before the disconnect frees the extension data. Extension opcodes start at 128, so 0 can
    // mean not found.
    if (randr && randr->present) randrOpcode_ = randr->major_opcode;
    xcb_disconnect(probe);
    if (randrOpcode_ == 0) {
        error_ = "the display has no RandR";
        return;
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // X over TCP: display N is port 6000 + N; a number another program
    // holds fails to bind and the next is tried.
    for (int number = 100; listener_ >= 0 && number < 1000; ++number) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(6000 + number));
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) continue;
        // number_ is set last, so ok() implies a listening socket and a stop pipe. Number 100
        // means port 6100.
        if (::listen(listener_, 8) == 0 && ::pipe2(stop_, O_CLOEXEC) == 0) number_ = number;
        break;
    }
    if (number_ < 0) {
        error_ = std::string("no display number to listen on: ") + std::strerror(errno);
        return;
    }
    thread_ = std::thread([this] { run(); });
}

RandrWithoutMonitors::~RandrWithoutMonitors() {
    if (thread_.joinable()) {
        (void)!::write(stop_[1], "x", 1);
        thread_.join();
    }
    // Closed after the join, because run() polls these descriptors until it returns.
    for (const int fd : {listener_, stop_[0], stop_[1]}) {
        if (fd >= 0) ::close(fd);
    }
}

bool RandrWithoutMonitors::passRequests(Session& session) {
    constexpr std::uint8_t kGetMonitors = XCB_RANDR_GET_MONITORS;
    constexpr char kUnknownRequest = static_cast<char>(0xff);
    // Ends at a partial unit, which stays in pending until more bytes arrive.
    while (const std::size_t size = wholeUnit(session.pending, session.setupDone)) {
        if (session.setupDone && static_cast<std::uint8_t>(session.pending[0]) == randrOpcode_ &&
            static_cast<std::uint8_t>(session.pending[1]) == kGetMonitors) {
            // The request is altered rather than dropped, so the sequence numbers of client and
            // server stay in step and the error matches this request.
            session.pending[1] = kUnknownRequest;
        }
        if (!sendAll(session.server, session.pending.data(), size)) return false;
        session.pending.erase(0, size);
        session.setupDone = true;
    }
    return true;
}

void RandrWithoutMonitors::run() {
    std::vector<Session> sessions;
    for (;;) {
        // Slot 0 is the stop pipe, slot 1 the listener, and session i has its client at 2 + 2i and
        // its server at 3 + 2i. Session 1 thus uses slots 4 and 5.
        std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Session& session : sessions) {
            fds.push_back({session.client, POLLIN, 0});
            fds.push_back({session.server, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents != 0) break;
        for (std::size_t i = 0; i < sessions.size(); ++i) {
            Session& session = sessions[i];
            char buffer[65536];
            // Any event counts, not just POLLIN, so hang-ups and errors reach recv, which then
            // ends the session.
            if (fds[2 + 2 * i].revents != 0) {
                const ssize_t got = ::recv(session.client, buffer, sizeof buffer, 0);
                if (got > 0) session.pending.append(buffer, static_cast<std::size_t>(got));
                session.open = got > 0 && passRequests(session);
            }
            // Server bytes are forwarded as they come, without framing, since nothing in them is
            // changed.
            if (session.open && fds[3 + 2 * i].revents != 0) {
                const ssize_t got = ::recv(session.server, buffer, sizeof buffer, 0);
                session.open = got > 0 && sendAll(session.client, buffer, static_cast<std::size_t>(got));
            }
        }
        // Erasing waits until all sessions are served, as an earlier erase would shift them
        // against their poll slots.
        for (auto it = sessions.begin(); it != sessions.end();) {
            if (it->open) {
                ++it;
                continue;
            }
            ::close(it->client);
            ::close(it->server);
            it = sessions.erase(it);
        }
        // New sessions join after the poll slots have been used, and are first polled in the next
        // round.
        if (fds[1].revents != 0) {
            Session session;
            session.client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            session.server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The address starts zeroed and the last byte is never written, so the path stays
            // terminated.
            std::strncpy(address.sun_path, serverSocket_.c_str(), sizeof address.sun_path - 1);
            if (session.client >= 0 && session.server >= 0 &&
                ::connect(session.server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                sessions.push_back(std::move(session));
            } else {
                if (session.client >= 0) ::close(session.client);
                if (session.server >= 0) ::close(session.server);
            }
        }
    }
    for (const Session& session : sessions) {
        ::close(session.client);
        ::close(session.server);
    }
}

}  // namespace zodizazuvov::testing
