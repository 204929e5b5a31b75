#pragma once
// The engine's relay: pairs the controlled side that created a room with the
// controller that logs in to it and forwards their peer frames both ways.
// It is also the signalling service's push channel: any connection may hand
// it a push for a room token, which goes to that room's controlled side; and
// it tells watching connections (the backend) when a controller joins or
// leaves a room, which is how the backend learns that a session ended.
//
// Threading: `run` owns everything and runs on one thread, which has
// SIGPIPE blocked while it runs (a partner that went away never signals
// the host); `stop` may be called from any thread and from a signal
// handler (it only writes to an eventfd). One instance serves one
// listening socket.

#include <cstdint>
#include <map>
#include <vector>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "socket_util.h"

namespace zodizazuvov::relay {

class RelayServer {
public:
    RelayServer();
    ~RelayServer();
    RelayServer(const RelayServer&) = delete;
    RelayServer& operator=(const RelayServer&) = delete;

    // Binds and listens; false when the address cannot be bound.
    bool listen(const net::Endpoint& endpoint);
    std::uint16_t port() const { return port_; }

    // Serves until `stop`; closes every connection on the way out.
    void run();
    void stop();

private:
    struct Connection;
    struct Room {
        int controlled = -1;
        int controller = -1;
    };

    void acceptAll();
    // After each round of events: closes what is done, resumes waiting senders.
    void settle();
    // Reads one chunk and handles its frames, or splices on what arrived of
    // a large peer frame; false when nothing was waiting or the connection
    // ended.
    bool readFrom(Connection& conn);
    // Handles the frames read so far; false when the connection ended.
    bool handleBuffered(Connection& conn);
    bool handleFrames(Connection& conn);
    // Handles everything the connection has sent so far, its end included.
    void drainBeforeJudging(Connection& conn);
    bool handleFrame(Connection& conn, std::uint8_t type, std::string_view payload);
    void createRoom(Connection& conn, std::string_view token);
    void login(Connection& conn, std::string_view token);
    // The controlled side ends its controller's stay in the room.
    void clearRoom(Connection& conn);
    // Answers the sender whether the room's controlled side got the push.
    void push(Connection& from, std::string_view payload);
    // The room partner a connection's peer frames go to, if any.
    Connection* partnerOf(const Connection& conn);
    // A peer frame of `frameBytes` begins: its bytes go on to the partner as
    // they arrive (passOn), the relay's own frames for the partner wait until
    // it is whole (endPeerFrame). False, and nothing begun, while the partner
    // still has another sender's peer frame coming in.
    bool startPassing(Connection& from, std::string_view kind, std::size_t frameBytes);
    void resumeWaitingSenders();
    void passOn(Connection& from, std::string_view piece);
    void pass(Connection& to, std::string_view piece);
    // The partner the rest of a large peer frame can be spliced to, if any.
    Connection* spliceTarget(Connection& from);
    bool openPipe(Connection& conn);
    std::optional<bool> spliceFrom(Connection& from, Connection& to);
    // Writes the open run (see run_) to its partner or queues it there.
    void flushRun();
    void endPeerFrame(Connection& to);
    void abandonPassing(Connection& from);
    void tellSessionChange(const Connection& from, std::string_view payload);
    void watch(Connection& conn);
    void tellWatchers(std::string_view event, std::string_view token);
    // A frame of the relay's own (or one whole frame): held while a peer
    // frame comes in piece by piece. False when it was not taken: the
    // connection is cut or goes, or it does not read (see dropWhatHoldsUp).
    bool queue(Connection& conn, std::string_view bytes);
    // Too much of the relay's own frames waits for `full`: drops it, or the
    // sender of the peer frame they wait behind.
    void dropWhatHoldsUp(Connection& full);
    // The connection whose peer frame is coming in to `to`, if any.
    Connection* senderTo(const Connection& to);
    // Bytes in stream order: written or appended to what waits.
    void write(Connection& conn, std::string_view bytes);
    // Writes what the socket takes now and leaves the rest in `bytes`.
    void sendSome(int fd, std::string_view& bytes);
    void flush(Connection& conn);
    void detach(Connection& conn);
    void drop(int fd);
    Connection* find(int fd);

    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::uint16_t port_ = 0;
    std::map<int, std::unique_ptr<Connection>> connections_;
    std::map<std::string, Room> rooms_;
    // While one read's frames are handled, forwarded frames only queue: the
    // partners they went to are written once, after the last frame, instead
    // of once per frame.
    bool batching_ = false;
    std::vector<int> written_;
    // Peer-frame bytes of the current read, still in the sender's read
    // buffer, for runTo_ (which had nothing waiting when the run began).
    int runTo_ = -1;
    std::string_view run_;
    bool spliceWorks_ = true;  // off for good once the kernel refuses
    // The read being handled is a large peer frame's head alone, whose rest
    // is to be spliced: the head goes out held back (MSG_MORE) and leaves
    // with the rest's first bytes, so the partner is woken once, not first
    // for a header it can do nothing with.
    bool headBeforeSplice_ = false;
};

}  // namespace zodizazuvov::relay
