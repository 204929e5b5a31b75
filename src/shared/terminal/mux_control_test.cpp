/*
 * Pins the byte layout, limits and refusals of the multiplexer control codec, and the
 * length-prefixed frames that carry its payloads over a local socket. Expected bytes are built by
 * hand with u32 and str rather than by the encoder, so a mistake shared by encoder and decoder
 * still shows. The codec tests work on strings alone; the frame tests put a real socket pair
 * between readFrame or writeFrame and plain system calls at the other end. Where one side could
 * block on a full socket buffer it runs in a thread, which is joined before the result is
 * compared.
 */
#include "shared/terminal/mux_control.h"

#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "shared/protocols/ipc/local_socket.h"

namespace shared::terminal::mux_control {
namespace {

// Low byte first whatever the machine's own order: shifting by 0, 8, 16 and 24 and keeping the low
// eight bits turns 0x01020304 into 04 03 02 01.
std::string u32(std::uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    return out;
}
// A string on the wire is its byte count followed by its bytes, with no terminator: "old" takes 4
// + 3 = 7 bytes.
std::string str(const std::string& s) { return u32(static_cast<std::uint32_t>(s.size())) + s; }

// The expected payload is 31 bytes: 4 for the version, 1 for the command, then 7, 7 and 12 for the
// three strings with their lengths. Comparing the whole of it fixes the field order, which a round
// trip alone would not notice.
TEST(MuxControlCodec, RequestWireLayoutAndRoundTrip) {
    Request request;
    request.command = MuxCommand::Rename;
    request.name = "old";
    request.newName = "new";
    request.shell = "/bin/zsh";
    std::string bytes;
    ASSERT_TRUE(encodeRequest(request, bytes));
    EXPECT_EQ(bytes, u32(2) + std::string(1, '\x05') + str("old") + str("new") + str("/bin/zsh"));

    Request decoded;
    ASSERT_TRUE(decodeRequest(bytes, decoded));
    EXPECT_EQ(decoded.command, MuxCommand::Rename);
    EXPECT_EQ(decoded.name, "old");
    EXPECT_EQ(decoded.newName, "new");
    EXPECT_EQ(decoded.shell, "/bin/zsh");
}

TEST(MuxControlCodec, RequestDecodeRefusals) {
    // A valid payload of 22 bytes whose parts the cases below reuse. The command sits at offset 4
    // and the first string's length at offset 5, hence substr(4) to replace the version and
    // substr(5) to replace the command too.
    const std::string good = u32(2) + std::string(1, '\x01') + str("a") + str("") + str("bash");
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The zero command is made with std::string(1, '\x00') because a literal converted to
    // std::string would end before its first NUL.
    const Case cases[] = {
        {"one byte more", good + "x"},
        {"version 3", u32(3) + good.substr(4)},
        {"command 0", u32(2) + std::string(1, '\x00') + good.substr(5)},
        {"command 7", u32(2) + std::string(1, '\x07') + good.substr(5)},
        {"truncated string", good.substr(0, good.size() - 1)},
        {"string over the limit", u32(2) + std::string(1, '\x01') + u32(1048577)},
        {"too short", good.substr(0, 8)},
    };
    for (const Case& c : cases) {
        Request request;
        request.command = MuxCommand::Has;
        EXPECT_FALSE(decodeRequest(c.bytes, request)) << c.name;
        EXPECT_EQ(request.command, MuxCommand::Has) << c.name << ": command is stored only on success";
    }
    // The unchanged payload has to pass, otherwise the refusals above could have a cause other
    // than the one each case names.
    Request request;
    EXPECT_TRUE(decodeRequest(good, request));

    Request bad;
    bad.command = static_cast<MuxCommand>(7);
    // Starts filled, so the empty result shows that the encoder clears its output when it refuses.
    // The terminal frame encoder, encodeFrame, keeps the old output instead.
    std::string out = "old";
    EXPECT_FALSE(encodeRequest(bad, out));
    EXPECT_TRUE(out.empty());
}

// Every command up to the highest (List) is encoded and decoded with its
// own number; the number on either side of the range is refused both ways.
TEST(MuxControlCodec, EveryCommandInTheRangeIsTakenAndTheNumbersOutsideRefused) {
    EXPECT_EQ(Request{}.command, MuxCommand::List);
    struct Case {
        std::uint8_t number;
        bool accepted;
    };
    const Case cases[] = {{0, false}, {1, true}, {2, true}, {3, true}, {4, true},
                          {5, true},  {6, true}, {7, false}, {255, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("command " + std::to_string(c.number));
        const std::string bytes = u32(2) + std::string(1, static_cast<char>(c.number)) + str("n") + str("") + str("");
        Request decoded;
        // Preset so that a refusal can be told from a stored command: after a failed decode Has
        // must still be there.
        decoded.command = MuxCommand::Has;
        ASSERT_EQ(decodeRequest(bytes, decoded), c.accepted);
        EXPECT_EQ(static_cast<int>(decoded.command), c.accepted ? c.number : static_cast<int>(MuxCommand::Has));

        Request request;
        request.command = static_cast<MuxCommand>(c.number);
        request.name = "n";
        std::string encoded;
        ASSERT_EQ(encodeRequest(request, encoded), c.accepted);
        EXPECT_EQ(encoded, c.accepted ? bytes : "");
    }
}

TEST(MuxControlCodec, ResponseRoundTripAndLimits) {
    Response response;
    // Four different bytes, so one lost or read in another order than written changes the value.
    // The session ids below lie above 2^31 and the last number of the first entry above 2^32,
    // which catches a signed or 32-bit step on the way.
    response.code = 0x01020304u;
    response.message = "found";
    response.sessionId = 2147483649u;
    response.muxSession = "session1";
    response.muxExecutable = "/usr/bin/tmux";
    response.muxConfig = "/home/u/.config/orvo/orvo-mux/orvo-mux.conf";
    response.sessions = {{2147483649u, "one", "bash", 1, 1700000000000ull}, {2147483650u, "two", "zsh", 2, 5}};
    std::string bytes;
    ASSERT_TRUE(encodeResponse(response, bytes));
    Response decoded;
    ASSERT_TRUE(decodeResponse(bytes, decoded));
    EXPECT_EQ(decoded.code, response.code);
    EXPECT_EQ(decoded.message, response.message);
    EXPECT_EQ(decoded.sessionId, response.sessionId);
    EXPECT_EQ(decoded.muxSession, response.muxSession);
    EXPECT_EQ(decoded.muxExecutable, response.muxExecutable);
    EXPECT_EQ(decoded.muxConfig, response.muxConfig);
    EXPECT_EQ(decoded.sessions, response.sessions);

    // One byte more and one byte less are both refused: the payload must end exactly where its
    // last entry ends.
    EXPECT_FALSE(decodeResponse(bytes + "x", decoded));
    EXPECT_FALSE(decodeResponse(bytes.substr(0, bytes.size() - 1), decoded));
    // An entry's state is 1 (running) to 3.
    for (const std::uint8_t state : {0, 1, 2, 3, 4, 255}) {
        std::string withState = bytes;
        // An entry closes with its state byte and an 8-byte number, so the state of the last entry
        // is the ninth byte from the end.
        withState[bytes.size() - 9] = static_cast<char>(state);  // state of the last entry
        const bool valid = state >= 1 && state <= 3;
        EXPECT_EQ(decodeResponse(withState, decoded), valid) << int(state);
        if (valid) { EXPECT_EQ(decoded.sessions.back().state, state); }
    }

    Response many;
    many.sessions.resize(kMaxSessions);
    EXPECT_TRUE(encodeResponse(many, bytes));
    // bytes still holds the accepted encoding from above, so the check for an empty string also
    // shows that a refusal clears earlier output.
    many.sessions.resize(kMaxSessions + 1);
    EXPECT_FALSE(encodeResponse(many, bytes));
    EXPECT_TRUE(bytes.empty());
}

// Each limit of the codec takes its value and refuses one more: sessions in
// a decoded answer, a string's length, an encoded payload.
TEST(MuxControlCodec, LimitsTakeTheirValueAndRefuseOneMore) {
    Response full;
    full.sessions.resize(kMaxSessions);
    std::string atLimit;
    ASSERT_TRUE(encodeResponse(full, atLimit));
    constexpr std::size_t kCountOffset = 28;  // version, code, message, id and three empty strings
    // 4 bytes of id, two lengths of 4, 1 state byte and 8 bytes for the closing number make 21.
    constexpr std::size_t kEntryBytes = 21;   // an entry with empty strings
    // Confirms the offset before it is used: if the head changed, patching the count would hit
    // another field and the refusal would prove nothing.
    ASSERT_EQ(atLimit.substr(kCountOffset, 4), u32(kMaxSessions));
    // The count is raised to 4097 and a copy of the last entry is appended, so the announced
    // entries are all present and only their number can be the reason for a refusal.
    std::string overLimit = atLimit.substr(0, kCountOffset) + u32(kMaxSessions + 1) + atLimit.substr(kCountOffset + 4) +
                            atLimit.substr(atLimit.size() - kEntryBytes);

    const std::string head = u32(2) + std::string(1, '\x01');
    // A string may use the whole limit when decoding: this name with 17 bytes around it makes a
    // payload larger than kMaxPayload, and decodeRequest still has to take it. The payload limit
    // is tested on the encoders and on the frame functions.
    const std::string longest(kMaxString, 'n');
    const std::size_t requestOverhead = 4 + 1 + 3 * 4;  // version, command, three lengths
    // These overheads give the longest single string that still fits an encoded payload: 1048576 -
    // 17 = 1048559 bytes for a request's name and 1048576 - 32 = 1048544 for an answer's message.
    const std::size_t responseOverhead = 8 * 4;         // version, code, id, count, four lengths
    // The closures capture the locals above by reference, so the loop that runs them has to stay
    // in this scope. Where a size or a decoded value matters as well, run joins it to the codec's
    // verdict.
    struct Case {
        const char* name;
        std::function<bool()> run;
        bool accepted;
    };
    const Case cases[] = {
        {"an answer of 4096 sessions",
         [&] {
             Response decoded;
             return decodeResponse(atLimit, decoded) && decoded.sessions.size() == kMaxSessions;
         },
         true},
        {"an answer of 4097 sessions",
         [&] {
             Response decoded;
             return decodeResponse(overLimit, decoded);
         },
         false},
        {"a 1 MiB name",
         [&] {
             Request decoded;
             return decodeRequest(head + str(longest) + str("") + str(""), decoded) && decoded.name == longest;
         },
         true},
        {"a name one byte over 1 MiB",
         [&] {
             Request decoded;
             return decodeRequest(head + str(longest + "n") + str("") + str(""), decoded);
         },
         false},
        {"a request of 1 MiB",
         [&] {
             std::string bytes;
             Request request{MuxCommand::New, std::string(kMaxPayload - requestOverhead, 'r'), {}, {}};
             return encodeRequest(request, bytes) && bytes.size() == kMaxPayload;
         },
         true},
        {"a request one byte over 1 MiB",
         [&] {
             std::string bytes;
             Request request{MuxCommand::New, std::string(kMaxPayload - requestOverhead + 1, 'r'), {}, {}};
             return encodeRequest(request, bytes);
         },
         false},
        {"an answer of 1 MiB",
         [&] {
             std::string bytes;
             Response response;
             response.message.assign(kMaxPayload - responseOverhead, 'm');
             return encodeResponse(response, bytes) && bytes.size() == kMaxPayload;
         },
         true},
        {"an answer one byte over 1 MiB",
         [&] {
             std::string bytes;
             Response response;
             response.message.assign(kMaxPayload - responseOverhead + 1, 'm');
             return encodeResponse(response, bytes);
         },
         false},
        {"an answer whose second entry starts at 1 MiB",
         [&] {
             std::string bytes;
             Response response;
             // Leaves room for exactly one entry: overhead, message and 21 bytes reach 1048576, so
             // the second entry begins where the payload is already full. A size check that
             // stopped after the first entry would miss this.
             response.message.assign(kMaxPayload - responseOverhead - kEntryBytes, 'm');
             response.sessions.resize(2);
             return encodeResponse(response, bytes);
         },
         false},
        {"a request whose name is over 1 MiB leaves nothing behind",
         [&] {
             std::string bytes = "stale";
             Request request{MuxCommand::New, longest + "n", {}, {}};
             // False only when the encoder refused and also cleared the stale text, so one
             // expected value covers both conditions.
             return encodeRequest(request, bytes) || !bytes.empty();
         },
         false},
        {"an answer whose message is over 1 MiB leaves nothing behind",
         [&] {
             std::string bytes = "stale";
             Response response;
             response.message = longest + "m";
             return encodeResponse(response, bytes) || !bytes.empty();
         },
         false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.run(), c.accepted) << c.name;
}

// Every string of a request, an answer and a session entry is held to the
// limit on its own: one over it fails the whole encoding, leaving nothing.
TEST(MuxControlCodec, EachStringOverItsLimitFailsTheEncoding) {
    const std::string over(kMaxString + 1, 'o');
    using RequestField = std::string Request::*;
    // Pointers to members let one loop put the long string into each field in turn while the
    // others stay valid, so the failure can only come from the chosen field.
    for (const RequestField field : {&Request::name, &Request::newName, &Request::shell}) {
        Request request{MuxCommand::New, "n", "m", "/bin/sh"};
        request.*field = over;
        std::string bytes = "stale";
        EXPECT_FALSE(encodeRequest(request, bytes));
        EXPECT_EQ(bytes, "");
    }
    using ResponseField = std::string Response::*;
    for (const ResponseField field :
         {&Response::message, &Response::muxSession, &Response::muxExecutable, &Response::muxConfig}) {
        for (const std::size_t sessions : {0, 1}) {
            Response response;
            response.*field = over;
            response.sessions.resize(sessions);  // a good entry after it must not mend the failure
            std::string bytes = "stale";
            EXPECT_FALSE(encodeResponse(response, bytes)) << sessions;
            EXPECT_EQ(bytes, "");
        }
    }
    using EntryField = std::string MuxSessionEntry::*;
    for (const EntryField field : {&MuxSessionEntry::name, &MuxSessionEntry::shell}) {
        Response response;
        response.sessions.resize(1);
        response.sessions[0].*field = over;
        std::string bytes = "stale";
        EXPECT_FALSE(encodeResponse(response, bytes));
        EXPECT_EQ(bytes, "");
    }
}

// An answer of another version, or whose fixed fields stop short, is refused
// at each field in turn.
TEST(MuxControlCodec, AnswerOfAnotherVersionOrCutInsideItsHeadIsRefused) {
    // One-character strings give every string field some text, so the cuts below also fall between
    // a length and its text.
    Response response;
    response.message = "m";
    response.muxSession = "s";
    response.muxExecutable = "e";
    response.muxConfig = "c";
    std::string bytes;
    ASSERT_TRUE(encodeResponse(response, bytes));
    Response decoded;
    ASSERT_TRUE(decodeResponse(bytes, decoded));
    // Versions 1 and 3 are the neighbours of the accepted 2; the rest of the payload stays as it
    // was.
    EXPECT_FALSE(decodeResponse(u32(1) + bytes.substr(4), decoded));
    EXPECT_FALSE(decodeResponse(u32(3) + bytes.substr(4), decoded));
    // Starts with the empty payload and stops one byte short of the full one, which was accepted
    // above. Cuts that land exactly on a field boundary are refused too.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        EXPECT_FALSE(decodeResponse(bytes.substr(0, cut), decoded)) << cut;
    }
}

// Both ends of a socket pair, adopted by the local-socket layer.
struct SocketPair {
    // The initialisers of local and rawPeer run before this body although they stand further down,
    // so local already exists when it adopts fds[0].
    SocketPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        rawPeer = fds[1];
        EXPECT_TRUE(local->adopt(fds[0]).ok());
    }
    // Closes the raw end only, as the other was handed to local. A test that closes rawPeer itself
    // sets it to -1, because its number may by now stand for another open descriptor.
    ~SocketPair() {
        if (rawPeer >= 0) ::close(rawPeer);
    }
    std::unique_ptr<utils::LocalSocket> local = utils::LocalSocket::create();
    int rawPeer = -1;
};

// A single blocking write, which waits while the socket buffer is full, so large data needs a
// reader at work at the same time. A failed ASSERT returns from this helper alone; the calling
// test goes on.
void writeAll(int fd, const std::string& bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST(MuxControlFrame, ReadsAFrameThatArrivesInPiecesAndDropsTheRest) {
    SocketPair pair;
    const std::string payload(200000, 'p');
    const std::string frame = u32(static_cast<std::uint32_t>(payload.size())) + payload + "extra";
    std::thread writer([&] {
        // Two bytes split the 4-byte length itself, and the pause gives the reader time to meet
        // the incomplete prefix. The result must then hold the payload alone, without the prefix
        // or the 5 bytes behind the frame.
        writeAll(pair.rawPeer, frame.substr(0, 2));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        writeAll(pair.rawPeer, frame.substr(2));
    });
    std::string got;
    EXPECT_TRUE(readFrame(*pair.local, got, 5000));
    writer.join();
    EXPECT_EQ(got, payload);
}

TEST(MuxControlFrame, ReadRefusesAnOversizedLengthAndTimesOutOnSilence) {
    SocketPair big;
    writeAll(big.rawPeer, u32(1048577));
    std::string got;
    EXPECT_FALSE(readFrame(*big.local, got, 2000));

    SocketPair silent;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(readFrame(*silent.local, got, 150));
    // A lower bound only: it proves that the read waited instead of giving up at once. The 10
    // milliseconds below the timeout leave room for rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(140));

    SocketPair closed;
    // Announces 10 bytes and delivers 3, so the close falls inside the payload.
    writeAll(closed.rawPeer, u32(10) + "abc");
    ::close(closed.rawPeer);
    closed.rawPeer = -1;
    // A closed peer ends the read at once: with an hour to wait, a reader
    // that missed the close would hang here until the test's own timeout.
    EXPECT_FALSE(readFrame(*closed.local, got, 3600000));
}

TEST(MuxControlFrame, WriteSendsLengthThenPayload) {
    SocketPair pair;
    ASSERT_TRUE(writeFrame(*pair.local, "hello", 1000));
    char buffer[16] = {};
    // 4 length bytes and 5 of text make 9. The buffer holds 16, so surplus bytes would raise the
    // count and fail the check.
    ASSERT_EQ(::read(pair.rawPeer, buffer, sizeof(buffer)), 9);
    EXPECT_EQ(std::string(buffer, 9), u32(5) + "hello");
    EXPECT_FALSE(writeFrame(*pair.local, std::string(kMaxPayload + 1, 'x'), 1000));
}


// A frame of exactly 1 MiB goes through both ways; the refusals of one byte
// more are in the tests above.
TEST(MuxControlFrame, AFrameOfTheLargestPayloadIsWrittenAndRead) {
    const std::string payload(kMaxPayload, 'p');
    SocketPair pair;
    std::string received;
    std::thread reader([&] {
        char buffer[65536];
        // Counts the prefix as well as the payload. End of stream or an error leaves the loop
        // early, so the thread ends even if the frame never arrives whole.
        while (received.size() < 4 + payload.size()) {
            const ssize_t got = ::read(pair.rawPeer, buffer, sizeof(buffer));
            if (got <= 0) return;
            received.append(buffer, static_cast<std::size_t>(got));
        }
    });
    EXPECT_TRUE(writeFrame(*pair.local, payload, 10000));
    pair.local.reset();  // a refused frame ends the reader too
    reader.join();
    EXPECT_EQ(received, u32(kMaxPayload) + payload);

    SocketPair back;
    const std::string frame = u32(kMaxPayload) + payload;
    // MSG_NOSIGNAL makes a send to a closed end fail with an error, where SIGPIPE would end the
    // whole test program. The result is dropped because the reading side decides the outcome.
    std::thread writer([&] { (void)::send(back.rawPeer, frame.data(), frame.size(), MSG_NOSIGNAL); });
    std::string got;
    EXPECT_TRUE(readFrame(*back.local, got, 10000));
    back.local.reset();  // a refused frame ends the writer too
    writer.join();
    EXPECT_EQ(got.size(), kMaxPayload);

    // One byte more is refused though all of it arrives.
    SocketPair over;
    const std::string overFrame = u32(kMaxPayload + 1) + payload + "p";
    std::thread overWriter([&] { (void)::send(over.rawPeer, overFrame.data(), overFrame.size(), MSG_NOSIGNAL); });
    EXPECT_FALSE(readFrame(*over.local, got, 10000));
    // The read can refuse as soon as it knows the length, with the sender still blocked on a full
    // buffer; closing this end before the join releases it.
    over.local.reset();
    overWriter.join();
}

}  // namespace
}  // namespace shared::terminal::mux_control
