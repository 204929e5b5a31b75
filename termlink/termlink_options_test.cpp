/*
 * Checks the two command-line parsers, the scans for the mode and for unknown words, and the
 * parser of control messages. In the command-line tables a helper starts from a line that is
 * accepted, a row changes something in it, and the row's name is printed when the outcome differs.
 * Such a row proves only acceptance or refusal, so separate checks after the parser tables compare
 * the parsed fields. The control tests feed raw bytes to a ControlParser and take messages out
 * until it has none left.
 */
#include "termlink_options.h"

#include <gtest/gtest.h>

#include "control_channel.h"
#include "visible_attach_mode.h"

namespace termlink {
namespace {

// Extra words go to the end, where they win over the base: parseBridgeOptions keeps the last value
// of a repeated option, so an added --rows 0 replaces the 24. A row can thus differ from a valid
// line in one point.
std::vector<std::string> bridgeArgs(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--shell", "bash", "--cols", "80", "--rows", "24", "--ctl-handle", "3",
                                  "--orvo-mux-session", "s1", "--orvo-mux-config", "/tmp/orvo-mux.conf"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

TEST(TermlinkOptions, BridgeCommandLineTable) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool valid;
    };
    // The size rows sit on both sides of each limit, 0 and 1, 65535 and 65536, so moving a bound
    // by one fails a row.
    const Case cases[] = {
        {"complete", bridgeArgs(), true},
        {"rows 0", bridgeArgs({"--rows", "0"}), false},
        {"cols 0", bridgeArgs({"--cols", "0"}), false},
        {"cols 65535", bridgeArgs({"--cols", "65535"}), true},
        {"cols 65536", bridgeArgs({"--cols", "65536"}), false},
        {"rows 65535", bridgeArgs({"--rows", "65535"}), true},
        {"rows 65536", bridgeArgs({"--rows", "65536"}), false},
        {"cols 08 is 8", bridgeArgs({"--cols", "08"}), true},
        {"cols 8x", bridgeArgs({"--cols", "8x"}), false},
        {"cols 8: (the character after 9)", bridgeArgs({"--cols", "8:"}), false},
        {"cols /8 (the character before 0)", bridgeArgs({"--cols", "/8"}), false},
        {"cols beyond int", bridgeArgs({"--cols", "99999999999"}), false},
        {"shell sh", bridgeArgs({"--shell", "sh"}), false},
        {"zsh", bridgeArgs({"--shell", "zsh"}), true},
        {"negative handle", bridgeArgs({"--stdin-handle", "-1"}), false},
        {"negative output handle", bridgeArgs({"--stdout-handle", "-1"}), false},
        {"negative control handle", bridgeArgs({"--ctl-handle", "-1"}), false},
        {"handles 0", bridgeArgs({"--stdin-handle", "0", "--stdout-handle", "0", "--ctl-handle", "0"}), true},
        {"handle not a number", bridgeArgs({"--stdout-handle", "x"}), false},
        {"rows not a number", bridgeArgs({"--rows", "2x"}), false},
        {"cols 1 and rows 1", bridgeArgs({"--cols", "1", "--rows", "1"}), true},
        {"no shell", {"--cols", "80", "--rows", "24", "--ctl-handle", "3", "--orvo-mux-session", "s", "--orvo-mux-config", "/c"},
         false},
        {"relative config", bridgeArgs({"--orvo-mux-config", "orvo-mux.conf"}), false},
        {"relative tmux", bridgeArgs({"--orvo-mux-executable", "tmux"}), false},
        {"empty session", bridgeArgs({"--orvo-mux-session", ""}), false},
        {"option without value", bridgeArgs({"--display-name"}), false},
        {"unknown option", bridgeArgs({"--bogus", "1"}), false},
        {"attach flag alone", bridgeArgs({"--orvo-mux-attach-existing"}), true},
        {"attach flag before the other options", [] {
             // The flag has to come first here, which bridgeArgs cannot do. Were it read as taking
             // a value, it would swallow --shell, and bash would then stand in an option's place.
             std::vector<std::string> args = bridgeArgs();
             args.insert(args.begin(), "--orvo-mux-attach-existing");
             return args;
         }(), true},
        {"no control handle",
         {"--shell", "bash", "--cols", "80", "--rows", "24", "--orvo-mux-session", "s", "--orvo-mux-config", "/c"},
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseBridgeOptions(c.args).has_value(), c.valid) << c.name;
    }
    const auto parsed = parseBridgeOptions(bridgeArgs({"--cols", "08", "--orvo-mux-attach-existing"}));
    // ASSERT rather than EXPECT, since the lines below read through the optional and must not run
    // when it is empty.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->cols, 8);
    EXPECT_TRUE(parsed->attachExisting);
    EXPECT_EQ(parsed->muxExecutable, "/opt/orvo/libexec/tmux");

    // Each option lands in its own field.
    const auto every = parseBridgeOptions({"--shell", "zsh", "--cols", "81", "--rows", "25", "--stdin-handle", "4",
                                           "--stdout-handle", "5", "--ctl-handle", "6", "--orvo-mux-session", "s2",
                                           "--orvo-mux-config", "/c.conf", "--orvo-mux-executable", "/bin/tmux",
                                           "--display-name", "Desk"});
    // Each value differs from its default and from the other values, so two fields swapped in the
    // parser would show.
    ASSERT_TRUE(every);
    EXPECT_EQ(every->shell, "zsh");
    EXPECT_EQ(every->cols, 81);
    EXPECT_EQ(every->rows, 25);
    EXPECT_EQ(every->stdinHandle, 4);
    EXPECT_EQ(every->stdoutHandle, 5);
    EXPECT_EQ(every->ctlHandle, 6);
    EXPECT_EQ(every->muxSession, "s2");
    EXPECT_EQ(every->muxConfig, "/c.conf");
    EXPECT_EQ(every->muxExecutable, "/bin/tmux");
    EXPECT_EQ(every->displayName, "Desk");
    EXPECT_FALSE(every->attachExisting);
    const auto defaults = parseBridgeOptions(bridgeArgs());
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->stdinHandle, 0);
    EXPECT_EQ(defaults->stdoutHandle, 1);
    EXPECT_EQ(defaults->displayName, "");
}

TEST(TermlinkOptions, NumbersAreStrictDecimal) {
    // Written as a subtraction because 2147483648 does not fit an int, so the plain literal with a
    // minus would have a wider type.
    EXPECT_EQ(parseDecimal("-2147483648"), -2147483647 - 1);
    EXPECT_EQ(parseDecimal("2147483647"), 2147483647);
    EXPECT_EQ(parseDecimal("-0"), 0);
    EXPECT_EQ(parseDecimal("0"), 0);
    // 2^64 + 1: would wrap to 1 without the overflow guard.
    for (const char* bad : {"", "-", "2147483648", "-2147483649", "99999999999999999999", "18446744073709551617",
                            "+1", " 1", "1 ", "0x10", "--1"}) {
        // The refusals come from different places: 2147483648 passes the bound inside the digit
        // loop and fails the range check after it, -2147483649 stops at that bound on its tenth
        // digit, and 18446744073709551617 stops on its eleventh, when 18446744073 is reached.
        EXPECT_FALSE(parseDecimal(bad)) << bad;
    }
}

TEST(TermlinkOptions, OnlyTheOptionItselfSelectsVisibleAttach) {
    EXPECT_TRUE(selectsVisibleAttachMode({"--visible-attach", "--ipc-server", "x"}));
    EXPECT_TRUE(selectsVisibleAttachMode({"--ipc-server", "x", "--visible-attach"}));
    EXPECT_FALSE(selectsVisibleAttachMode(bridgeArgs({"--display-name", "--visible-attach"})));
    EXPECT_FALSE(selectsVisibleAttachMode(bridgeArgs({"--orvo-mux-session", "--visible-attach"})));
    // The attach flag takes no value, so the word after it is looked at as an option. Listing the
    // flag among the value options would hide the mode.
    EXPECT_TRUE(selectsVisibleAttachMode(bridgeArgs({"--orvo-mux-attach-existing", "--visible-attach"})));
}

TEST(TermlinkOptions, FirstUnknownOptionSkipsTheValuesOfKnownOnes) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::string> unknown;
    };
    // A known value option skips exactly one word: in --cols 80 word, the 80 is passed over and
    // word is reported.
    const Case cases[] = {
        {"bridge options", bridgeArgs({"--orvo-mux-attach-existing", "--display-name", "D"}), std::nullopt},
        {"visible attach options", {"--visible-attach", "--ipc-server", "x", "--session-id", "1"}, std::nullopt},
        {"a value that looks like an option", {"--display-name", "--bogus", "--attempt-token", "--x"}, std::nullopt},
        {"an unknown option", bridgeArgs({"--bogus", "1"}), "--bogus"},
        {"a stray word", {"--cols", "80", "word"}, "word"},
        {"the first of two", {"--first", "--second"}, "--first"},
        {"none", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(firstUnknownOption(c.args), c.unknown) << c.name;
    }
    // Each option of either mode that takes a value skips it, even one
    // that names the visible-attach mode.
    for (const char* option : {"--shell", "--cols", "--rows", "--stdin-handle", "--stdout-handle", "--ctl-handle",
                               "--orvo-mux-session", "--orvo-mux-config", "--orvo-mux-executable", "--display-name",
                               "--ipc-server", "--attempt-token", "--candidate-type", "--session-id",
                               "--window-marker"}) {
        // The list is written out because the table in termlink_options.cpp is local to that file,
        // so a new value option belongs in both. An option that drops out of the table is itself
        // returned as unknown here.
        EXPECT_EQ(firstUnknownOption({option, "word"}), std::nullopt) << option;
        EXPECT_FALSE(selectsVisibleAttachMode({option, "--visible-attach"})) << option;
    }
}

TEST(TermlinkOptions, VisibleAttachCommandLineTable) {
    const std::string kToken = "5b1f0c1e-9a2d-4c3b-8e7f-0123456789ab";
    // The order of the words matters to the rows that cut some off: the mode word must stay first
    // for "no mode", and the last two words must be an option and its value. The session id is one
    // above INT_MAX, which parseDecimal would refuse.
    const std::vector<std::string> base{"--visible-attach",
                                        "--ipc-server",
                                        "orvo-terminal-visible-x",
                                        "--window-marker",
                                        "0f8fad5b-d9cb-469f-a165-70867728950E",
                                        "--candidate-type",
                                        "linux-terminal",
                                        "--session-id",
                                        "2147483648",
                                        "--orvo-mux-session",
                                        "session1",
                                        "--orvo-mux-config",
                                        "/h/orvo-mux.conf",
                                        "--orvo-mux-executable",
                                        "/usr/bin/tmux"};
    // Replaces the value where it stands instead of appending a second pair, because this parser
    // is expected to refuse a repeated option, unlike the bridge parser. An option name that is
    // not in the base changes nothing, so a row that expects true would then pass without testing
    // its value.
    auto with = [&](const std::string& option, const std::string& value) {
        std::vector<std::string> args = base;
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == option) args[i + 1] = value;
        }
        return args;
    };
    auto plus = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = base;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    // Each option is required, also those whose empty value a later check
    // would not refuse.
    auto without = [&](const std::string& option) {
        std::vector<std::string> args = base;
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            // Erases the option with its value, so the rest still reads as pairs. The loop bound
            // guarantees that the second word exists, and it reads the size again after the erase.
            if (args[i] == option) args.erase(args.begin() + i, args.begin() + i + 2);
        }
        return args;
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool valid;
    };
    // The session id has two limits. Its value must lie in 1 to 4294967295, and its text may have
    // ten digits at most: 0000000001 is accepted, but 00000000001 is refused although both mean 1.
    // A value starting with two dashes is refused here, where the bridge parser would take it.
    const Case cases[] = {
        {"complete", base, true},
        {"no ipc server", without("--ipc-server"), false},
        {"no window marker", without("--window-marker"), false},
        {"no candidate type", without("--candidate-type"), false},
        {"no session id", without("--session-id"), false},
        {"no mux session", without("--orvo-mux-session"), false},
        {"no mux config", without("--orvo-mux-config"), false},
        {"no mux executable", without("--orvo-mux-executable"), false},
        {"mode twice", plus({"--visible-attach"}), false},
        {"session 0", with("--session-id", "0"), false},
        {"session signed", with("--session-id", "+5"), false},
        {"session too big", with("--session-id", "4294967296"), false},
        {"session max", with("--session-id", "4294967295"), true},
        {"session of ten digits", with("--session-id", "0000000001"), true},
        {"session of eleven digits", with("--session-id", "00000000001"), false},
        {"other candidate", with("--candidate-type", "cmd"), false},
        {"marker with g", with("--window-marker", "0f8fad5b-d9cb-469f-a165-70867728950g"), false},
        {"marker dash moved", with("--window-marker", "0f8fad5bd-9cb-469f-a165-70867728950e"), false},
        {"token on the command line", plus({"--attempt-token", kToken}), false},
        {"relative config", with("--orvo-mux-config", "c.conf"), false},
        {"value looks like option", with("--orvo-mux-session", "--x"), false},
        {"repeated option", plus({"--ipc-server", "y"}), false},
        {"stray word", plus({"extra"}), false},
        {"relative executable", with("--orvo-mux-executable", "tmux"), false},
        {"empty ipc server", with("--ipc-server", ""), false},
        {"a lone dash is a value", with("--orvo-mux-session", "-"), true},
        {"a lone double dash is not", with("--orvo-mux-session", "--"), false},
        {"session 1", with("--session-id", "1"), true},
        {"session with a letter", with("--session-id", "12a"), false},
        // The characters either side of the digit range.
        {"session with a colon", with("--session-id", "1:"), false},
        {"session of a slash", with("--session-id", "/"), false},
        {"empty session", with("--session-id", ""), false},
        {"no mode", std::vector<std::string>(base.begin() + 1, base.end()), false},
        {"last value missing", std::vector<std::string>(base.begin(), base.end() - 1), false},
        {"one option missing", std::vector<std::string>(base.begin(), base.end() - 2), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseVisibleAttachOptions(c.args, kToken).has_value(), c.valid) << c.name;
    }
    // The token comes from the environment and must have its form there too.
    EXPECT_FALSE(parseVisibleAttachOptions(base, ""));
    // As long as a good token, with only the first dash one place further on, so checking the
    // length alone would let it through.
    EXPECT_FALSE(parseVisibleAttachOptions(base, "0f8fad5bd-9cb-469f-a165-70867728950e"));
    const auto parsed = parseVisibleAttachOptions(base, kToken);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->attemptToken, kToken);
    EXPECT_EQ(parsed->windowMarker, "0f8fad5b-d9cb-469f-a165-70867728950E");
    EXPECT_EQ(parsed->ipcServer, "orvo-terminal-visible-x");
    // One above INT_MAX, so the id has to be read and kept as unsigned.
    EXPECT_EQ(parsed->sessionId, 2147483648u);
    EXPECT_EQ(parsed->muxSession, "session1");
    EXPECT_EQ(parsed->muxConfig, "/h/orvo-mux.conf");
    EXPECT_EQ(parsed->muxExecutable, "/usr/bin/tmux");
    const auto largest = parseVisibleAttachOptions(with("--session-id", "4294967295"), kToken);
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->sessionId, 4294967295u);
}

// A resize carries both sizes little-endian, each over its whole range.
TEST(TermlinkControl, ResizeSizesAreLittleEndianAndUnsigned) {
    struct Case {
        std::string bytes;
        std::uint16_t cols;
        std::uint16_t rows;
    };
    // After the kind byte 01 come cols and rows, low byte first: 2c 01 is 44 + 256 = 300, and e8
    // 03 is 232 + 768 = 1000. The third row gives other numbers if the bytes are swapped. The
    // explicit length of 5 is needed because a string built from the bare literal would stop at a
    // zero byte.
    const Case cases[] = {
        {std::string("\x01\x2c\x01\xe8\x03", 5), 300, 1000},
        {std::string("\x01\xff\xff\xff\xff", 5), 65535, 65535},
        {std::string("\x01\x01\x00\x00\x01", 5), 1, 256},
    };
    for (const Case& c : cases) {
        ControlParser parser;
        parser.append(c.bytes);
        const auto resize = parser.next();
        ASSERT_TRUE(resize);
        EXPECT_EQ(resize->kind, ControlMessage::Kind::Resize);
        EXPECT_EQ(resize->cols, c.cols);
        EXPECT_EQ(resize->rows, c.rows);
        EXPECT_FALSE(parser.next());
    }
}

TEST(TermlinkControl, ParsesSplitResizeSkipsJunkAndCloses) {
    ControlParser parser;
    // 07 and 09 start no known message and must be dropped. 01 then opens a resize, of which only
    // the low byte of cols, 50 hex or 80, has arrived.
    parser.append(std::string("\x07\x09\x01\x50", 4));
    EXPECT_FALSE(parser.next());
    // Completes cols as 0050 and brings the low byte of rows, 18 hex or 24. One byte is still
    // missing, so the parser must hold on to the partial message.
    parser.append(std::string("\x00\x18", 2));
    EXPECT_FALSE(parser.next());
    // The first byte ends the resize; the second is a whole close message that has to wait for its
    // own call of next.
    parser.append(std::string("\x00\x02", 2));
    const auto resize = parser.next();
    ASSERT_TRUE(resize);
    EXPECT_EQ(resize->kind, ControlMessage::Kind::Resize);
    EXPECT_EQ(resize->cols, 80);
    EXPECT_EQ(resize->rows, 24);
    const auto close = parser.next();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->kind, ControlMessage::Kind::Close);
    EXPECT_FALSE(parser.next());
}

// A message ends after its own bytes: a resize whose last byte reads as a
// close is followed by the next message, not by a close.
TEST(TermlinkControl, MessagesBackToBackEachTakeTheirOwnBytes) {
    ControlParser parser;
    // Splits into 01 50 00 18 02, then 01 02 00 01 01, then 02. The first resize ends in the kind
    // byte of a close and the second holds 01 and 02 as data, so a parser that searches for kind
    // bytes instead of counting would go wrong.
    parser.append(std::string("\x01\x50\x00\x18\x02\x01\x02\x00\x01\x01\x02", 11));
    const auto first = parser.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, ControlMessage::Kind::Resize);
    EXPECT_EQ(first->rows, 0x0218);
    const auto second = parser.next();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->kind, ControlMessage::Kind::Resize);
    EXPECT_EQ(second->cols, 2);
    EXPECT_EQ(second->rows, 0x0101);
    const auto close = parser.next();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->kind, ControlMessage::Kind::Close);
    EXPECT_FALSE(parser.next());
}

}  // namespace
}  // namespace termlink
