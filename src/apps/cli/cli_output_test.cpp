/*
 * Checks the exact text of envelopes, timestamps, templates and displayed values, then the
 * behaviour of the writers on real descriptors. Tests that redirect or break a standard stream do
 * so in a forked child, which keeps the test runner's own streams intact. The child reports
 * through its exit status: 3 stands for a failed setup and 0 for success. Where a writer could
 * hang, the parent waits for a limited time, then kills and reaps the child.
 */
#include "cli_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "tests/support/wait_for.h"
#include "utils/string/json_utils.h"

namespace cli {
namespace {

TEST(CliOutput, ErrorEnvelopeLayout) {
    const std::string text = formatErrorEnvelope(2, "term requires -d/--device");
    const std::string expectedStart =
        "{\n    \"success\": false,\n    \"error\": {\n        \"code\": 2,\n"
        "        \"message\": \"term requires -d/--device\"\n    },\n    \"timestamp\": \"";
    ASSERT_EQ(text.substr(0, expectedStart.size()), expectedStart);
    // The timestamp's digits vary, so only its length is checked: 20 characters, then the closing
    // quote, a line feed and the brace make 3 more.
    EXPECT_EQ(text.size(), expectedStart.size() + 20 + 3);  // timestamp, quote, "\n}"
    EXPECT_NE(formatErrorEnvelope(1, "终端").find("终端"), std::string::npos);

    const std::string success = formatSuccessEnvelope(Json::parse(R"({"z":1,"a":2})"));
    EXPECT_EQ(success.rfind("{\n    \"success\": true,\n    \"data\": {\n        \"z\": 1,", 0), 0u) << success;
    // The input names z before a, so a container that sorts its keys would fail here.
    EXPECT_LT(success.find("\"z\""), success.find("\"a\"")) << "member order is kept";
    ASSERT_NE(success.find("\"error\": null"), std::string::npos) << success;
    EXPECT_LT(success.find("\"data\""), success.find("\"error\": null"));
}

TEST(CliOutput, TimestampsAndPlaceholders) {
    EXPECT_EQ(formatUtcTimestamp(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(formatUtcTimestamp(1500), "1970-01-01T00:00:01Z");
    // One millisecond below the bound divides down to second 32535215999, the last of the year
    // 3000.
    EXPECT_EQ(formatUtcTimestamp(32535216000000ull - 1), "3000-12-31T23:59:59Z");
    EXPECT_FALSE(formatUtcTimestamp(32535216000000ull));
    EXPECT_EQ(currentUtcTimestamp().size(), 20u);

    EXPECT_EQ(fillTemplate("%1 and %1", "x"), "x and x");
    // The search resumes after the inserted text, so the argument's own "%1" is left alone.
    EXPECT_EQ(fillTemplate("%1", "%1"), "%1");
    // "%1" is replaced by "x%" and the search goes on at index 2, past the new '%', where only "1"
    // is left.
    EXPECT_EQ(fillTemplate("%11", "x%"), "x%1") << "a filled-in '%' does not start a placeholder";
    // The counter moves on with each argument. The cast gives the null its const char* type, which
    // selects the toText overload that turns null into empty text.
    EXPECT_EQ(fillTemplate("%1\t%2\t%3", "a", 2, static_cast<const char*>(nullptr)), "a\t2\t");
}

TEST(CliOutput, ParsesOnlyObjectsWithinTheDepthLimit) {
    // The object is the first level and the arrays supply the rest: depth 3 gives {"a":[[]]}.
    // `depth` must be at least 1, or the subtraction wraps round.
    const auto nested = [](std::size_t depth) {
        return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    struct Case {
        std::string text;
        bool parsed;
    };
    const Case cases[] = {
        {R"({"k":"v"})", true},  {"{}", true},   {"[1]", false},  {"\"text\"", false},
        {"null", false},          {"{", false},   {"", false},     {nested(utils::json::kMaxDepth), true},
        {nested(utils::json::kMaxDepth + 1), false},
    };
    for (const Case& c : cases) {
        // A value set beforehand shows whether a refused text leaves `out` untouched.
        Json out = Json{{"kept", 1}};
        EXPECT_EQ(parseJsonObjectQuietly(c.text, out), c.parsed) << c.text.substr(0, 20);
        if (c.parsed) {
            EXPECT_EQ(out, Json::parse(c.text)) << c.text.substr(0, 20);
        } else {
            EXPECT_EQ(out, (Json{{"kept", 1}})) << c.text.substr(0, 20);
        }
    }
}

// The quotes inside the plain string come back unescaped, whereas a string inside an array keeps
// its JSON quotes.
TEST(CliOutput, DisplayValueShowsStringsBareAndOtherValuesAsJson) {
    const std::pair<Json, std::string> cases[] = {
        {"plain \"text\"", "plain \"text\""}, {3, "3"},          {true, "true"},
        {nullptr, "null"},                       {Json{{"a", 1}}, R"({"a":1})"}, {Json::array({1, "x"}), R"([1,"x"])"},
    };
    for (const auto& [value, shown] : cases) EXPECT_EQ(displayValue(value), shown) << shown;
}

// A standard output that fails (full, or closed) makes the writers give up:
// run in a child so that one that retries for ever fails the test.
TEST(CliOutput, WritersGiveUpWhenTheirOutputFails) {
    const struct {
        const char* name;
        bool closed;
        // The lambdas capture nothing, so they convert to plain function pointers.
        void (*write)();
    } cases[] = {
        {"stdout full", false, [] { writeAllToStdout("payload", 7); }},
        {"stdout closed", true, [] { writeAllToStdout("payload", 7); }},
        {"stderr full", false, [] { writeStderr("payload"); }},
        {"stderr closed", true, [] { writeStderr("payload"); }},
    };
    for (const auto& c : cases) {
        const int target = std::string_view(c.name).starts_with("stdout") ? 1 : 2;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (c.closed) {
                ::close(target);
            } else {
                // Writes to /dev/full fail with ENOSPC; a closed descriptor fails with EBADF
                // instead. Neither is EINTR, so the writer must return.
                const int full = ::open("/dev/full", O_WRONLY);
                if (full < 0 || ::dup2(full, target) < 0) ::_exit(3);
            }
            c.write();
            ::_exit(0);
        }
        const int status = orvo_test::waitExit(child, std::chrono::seconds(20));
        // The child is still running: kill it, then wait for it so that no zombie stays behind.
        if (status == -1) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        EXPECT_EQ(status, 0) << c.name << ": -1 means the write never gave up";
    }
}

// The writer's pipe is drained by an interval timer's handler on every second
// tick: a tick that finds the writer blocked in a full pipe interrupts it
// after part of the data (a short write) or before any (EINTR). Either way
// every byte arrives, in order.
int drainEnd = -1;
std::atomic<int> ticks{0};
char drained[1 << 20];
std::atomic<std::size_t> drainedSize{0};

void drainOnEverySecondTick(int) {
    // An odd tick returns without reading, which leaves a full pipe full and only interrupts the
    // writer.
    if (++ticks % 2 != 0) return;
    std::size_t size = drainedSize;
    ssize_t got;
    // Room is checked before the read, so the buffer cannot overrun. The descriptor does not
    // block, so an emptied pipe makes read return -1 and ends the loop.
    while (size < sizeof(drained) && (got = ::read(drainEnd, drained + size, sizeof(drained) - size)) > 0) {
        size += static_cast<std::size_t>(got);
    }
    drainedSize = size;
}

TEST(CliOutput, WritersFinishAcrossInterruptedAndShortWrites) {
    for (const int target : {1, 2}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Less than the drain buffer and no multiple of a pipe's capacity: a
            // byte written twice or from past the end shows.
            std::string payload(sizeof(drained) / 2 + 1000, '\0');
            // 251 is prime, so the pattern does not line up with blocks sized by powers of two:
            // data displaced by 4096 bytes differs by 80 modulo 251 and fails the comparison.
            for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i % 251);
            int ends[2];
            if (::pipe(ends) != 0 || ::dup2(ends[1], target) < 0) ::_exit(3);
            drainEnd = ends[0];
            // The same process writes and drains. A blocking read on the emptied pipe would hang
            // inside the handler, with the writer waiting beneath it.
            if (::fcntl(drainEnd, F_SETFL, O_NONBLOCK) != 0) ::_exit(3);
            struct sigaction action {};
            action.sa_handler = drainOnEverySecondTick;  // no SA_RESTART: a blocked write is interrupted
            sigemptyset(&action.sa_mask);
            ::sigaction(SIGALRM, &action, nullptr);
            // The first tick comes after 2000 microseconds and the others at the same interval.
            const itimerval every2ms{{0, 2000}, {0, 2000}};
            ::setitimer(ITIMER_REAL, &every2ms, nullptr);
            if (target == 1) {
                writeAllToStdout(payload.data(), payload.size());
            } else {
                writeStderr(payload);
            }
            // A zero interval disarms the timer, so no tick can run the handler during the final
            // drain below.
            const itimerval stop{};
            ::setitimer(ITIMER_REAL, &stop, nullptr);
            // The next call raises the count to 2, an even tick, so it is sure to read what is
            // still in the pipe.
            ticks = 1;
            drainOnEverySecondTick(0);
            ::_exit(drainedSize == payload.size() && std::memcmp(drained, payload.data(), payload.size()) == 0 ? 0 : 1);
        }
        const int status = orvo_test::waitExit(child, std::chrono::seconds(20));
        if (status == -1) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        EXPECT_EQ(status, 0) << "descriptor " << target << ": 1 means bytes were lost or repeated, -1 that the write never ended";
    }
}

// What went to standard output before an error line is out before it.
// Control characters and DEL show as '?'; tabs, newlines, printable ASCII and
// UTF-8 bytes stay, on either stream.
TEST(CliOutput, LinesShowControlCharactersAsQuestionMarks) {
    // The NUL is appended on its own because building a string from a literal stops at the first
    // one.
    const std::string text = std::string("a\tb\nc\x1f \x7e\x7f\x1b[2J\x01\x80r\xc3\xa9") + '\0' + "z";
    const std::string shown = "a\tb\nc? ~??[2J?\x80r\xc3\xa9?z\n";
    ::testing::internal::CaptureStdout();
    printLine(text);
    // printLine leaves its text in the buffer, so it must be flushed before the capture is read.
    std::cout.flush();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), shown);
    ::testing::internal::CaptureStderr();
    printErrorLine(text);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), shown);
}

TEST(CliOutput, ErrorLinesFollowTheOutputWrittenBeforeThem) {
    char path[] = "/tmp/orvo-cli-output-XXXXXX";
    const int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Both descriptors share one open file and its offset, so the file holds the writes in the
        // order they were made.
        if (::dup2(file, 1) < 0 || ::dup2(file, 2) < 0) ::_exit(3);
        // No line feed and no flush: the text has to wait until printErrorLine pushes it out.
        std::cout << "first ";
        printErrorLine("second");
        // _exit does not flush stdio. Without this, text that printErrorLine had failed to flush
        // could go missing instead of showing up in the wrong place.
        std::fflush(stdout);
        ::_exit(0);
    }
    EXPECT_EQ(orvo_test::waitExit(child, std::chrono::seconds(20)), 0);
    char text[64] = {};
    // The child's writes moved the shared offset to the end, so the read names offset 0. One byte
    // fewer than the zeroed buffer keeps the terminator.
    EXPECT_GT(::pread(file, text, sizeof(text) - 1, 0), 0);
    EXPECT_STREQ(text, "first second\n");
    ::close(file);
    ::unlink(path);
}

}  // namespace
}  // namespace cli
