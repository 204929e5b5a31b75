/*
 * Checks the request parser and the end-of-reading test against tables of literal byte strings.
 * The first two tests feed whole buffers to parseControlRequest and compare the kind and fields it
 * returns, while the last asks controlRequestComplete when a reader may stop. The cases need no
 * socket or shared state, so a changed wire format shows up here as a failing row that prints its
 * bytes.
 */
#include "server_core/foundation/service/control_request.h"

#include <gtest/gtest.h>

namespace server {
namespace {

using Kind = ControlRequest::Kind;

TEST(ControlRequestTest, WholeBufferMustBeOneRequest) {
    struct Case {
        std::string bytes;
        std::optional<Kind> kind;
        bool wanted = false;
        int pid = 0;
    };
    // The peer rows probe the edges of the number. The characters "/" and ":" sit just before "0"
    // and just after "9" in ASCII, and 2147483648 is one more than a 32-bit int can hold. A value
    // of -1 does parse, because refusing pids that are not positive is left to the code that
    // answers the request.
    const Case cases[] = {
        {"ENSURE\n", Kind::Ensure},
        {"ENSURE", std::nullopt},
        {"ENSURE\nENSURE\n", std::nullopt},
        {"130\n", Kind::SetChildrenWanted, false},
        {"131\n", Kind::SetChildrenWanted, true},
        {"132\n", Kind::SetChildrenWanted, false},
        {"133\n", Kind::SetChildrenWanted, true},
        {"134\n", std::nullopt},
        {"133\n\n", std::nullopt},
        {"SERVER_IPC\n", Kind::ServerIpc},
        {"SERVER_IPC\nx", std::nullopt},
        {"SERVER_IPC_PEER 42\n", Kind::ServerIpcPeer, false, 42},
        {"SERVER_IPC_PEER 0042\n", Kind::ServerIpcPeer, false, 42},
        {"SERVER_IPC_PEER -1\n", Kind::ServerIpcPeer, false, -1},
        {"SERVER_IPC_PEER +42\n", std::nullopt},
        {"SERVER_IPC_PEER 42 \n", std::nullopt},
        {"SERVER_IPC_PEER 42", std::nullopt},
        {"SERVER_IPC_PEER \n", std::nullopt},
        {"SERVER_IPC_PEER -\n", std::nullopt},
        {"SERVER_IPC_PEER 9\n", Kind::ServerIpcPeer, false, 9},
        {"SERVER_IPC_PEER 2147483647\n", Kind::ServerIpcPeer, false, 2147483647},
        {"SERVER_IPC_PEER 2147483648\n", std::nullopt},
        {"SERVER_IPC_PEER 4/\n", std::nullopt},
        {"SERVER_IPC_PEER 4:\n", std::nullopt},
        {"SERVER_IPC_PEER 99999999999\n", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto request = parseControlRequest(c.bytes);
        // Stops the test on a mismatch, so the reads of *request and *c.kind below have a value
        // behind them.
        ASSERT_EQ(request.has_value(), c.kind.has_value()) << c.bytes;
        if (!request) continue;
        EXPECT_EQ(request->kind, *c.kind) << c.bytes;
        // Rows that leave out wanted and pid also check that other kinds keep the defaults, false
        // and 0.
        EXPECT_EQ(request->childrenWanted, c.wanted) << c.bytes;
        EXPECT_EQ(request->peerPid, c.pid) << c.bytes;
    }
}

TEST(ControlRequestTest, UpgradeNeedsExactlySixLines) {
    struct Case {
        std::string bytes;
        bool wellFormed;
    };
    // The first line counts as one of the six, so "UPGRADE" and five empty lines are well formed.
    // The NUL row gives its length, 19, because a string built from the literal alone would end at
    // the NUL.
    const Case cases[] = {
        {"UPGRADE\na\nb\nc\nd\ne\n", true},
        {"UPGRADE\n\n\n\n\n\n", true},
        {"UPGRADE\na\nb\nc\nd\n", false},
        {"UPGRADE\na\nb\nc\nd\ne\nf\n", false},
        {"UPGRADE\na\nb\nc\nd\ne", false},
        {std::string("UPGRADE\na\nb\0\nc\nd\ne\n", 19), false},
    };
    for (const Case& c : cases) {
        const auto request = parseControlRequest(c.bytes);
        // A malformed upgrade is still recognised as an Upgrade; only its flag tells that it must
        // not be run.
        ASSERT_TRUE(request);
        EXPECT_EQ(request->kind, Kind::Upgrade);
        EXPECT_EQ(request->upgradeWellFormed, c.wellFormed) << c.bytes;
    }
    EXPECT_EQ(parseControlRequest("UPGRADE\na\nb\nc\nd\ne\n")->lines,
              (std::vector<std::string>{"UPGRADE", "a", "b", "c", "d", "e"}));
}

TEST(ControlRequestTest, ReadingStopsAtTheEndOfARequest) {
    struct Case {
        std::string bytes;
        bool complete;
    };
    const Case cases[] = {
        {"ENSURE", false},
        {"ENSURE\n", true},
        {"UPGRADE\na\nb\n", false},
        {"UPGRADE\na\nb\nc\nd\n", false},  // its last line still to come
        {"UPGRADE\na\nb\nc\nd\ne\n", true},
        {std::string(kControlRequestLimit - 1, 'x'), false},
        {std::string(kControlRequestLimit, 'x'), true},  // a full buffer ends the reading
    };
    for (const Case& c : cases) EXPECT_EQ(controlRequestComplete(c.bytes), c.complete) << c.bytes.substr(0, 40);
}

}  // namespace
}  // namespace server
