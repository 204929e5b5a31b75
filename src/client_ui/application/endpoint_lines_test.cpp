// How pending endpoint bytes are cut into command lines: each end of the
// line limit, with and without a line feed.
#include "client_ui/application/endpoint_lines.h"

#include <gtest/gtest.h>

namespace client_ui::application {
namespace {

// Tries both sides of the limit in both forms, since a line with a line feed and one still waiting
// for it are checked by separate branches.
TEST(EndpointLines, TheLimitTakesItsLastByteWithOrWithoutALineFeed) {
    const QByteArray longest(kMaxEndpointCommandBytes, 'a');
    const QByteArray tooLong(kMaxEndpointCommandBytes + 1, 'a');
    struct Case {
        const char* what;
        QByteArray pending;
        EndpointLineStatus status;
        QByteArray command;
        qsizetype consumed;
    };
    // Consumed is the command's length plus its line feed: "ping" is 4 bytes and takes 5, "1\r" is
    // 2 and takes 3. The longest line is followed by more text to show that the rest is left
    // alone. Where no command comes out, nothing is consumed, also for a line that is too long.
    const Case cases[] = {
        {"nothing yet", QByteArray(), EndpointLineStatus::kNeedMore, {}, 0},
        {"a line feed alone", "\n", EndpointLineStatus::kCommand, "", 1},
        {"the first of two lines", "ping\nquit\n", EndpointLineStatus::kCommand, "ping", 5},
        {"a carriage return stays", "1\r\n", EndpointLineStatus::kCommand, "1\r", 3},
        {"the longest line", longest + "\nnext", EndpointLineStatus::kCommand, longest, kMaxEndpointCommandBytes + 1},
        {"a byte longer", tooLong + "\n", EndpointLineStatus::kTooLong, {}, 0},
        {"the longest waiting without a line feed", longest, EndpointLineStatus::kNeedMore, {}, 0},
        {"a byte more waiting", tooLong, EndpointLineStatus::kTooLong, {}, 0},
    };
    for (const Case& c : cases) {
        const EndpointLine line = nextEndpointLine(c.pending);
        EXPECT_EQ(line.status, c.status) << c.what;
        EXPECT_EQ(line.command, c.command) << c.what;
        EXPECT_EQ(line.consumed, c.consumed) << c.what;
    }
}

}  // namespace
}  // namespace client_ui::application
