#include "cli_command_line.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

ParsedCommand parse(std::vector<std::string> args) {
    args.insert(args.begin(), "orvo-cli");
    return parseCommandLine(args, "4.50.0.7156");
}

TEST(CliCommandLine, FinishedResultsAndTheirExitCodes) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        bool toStderr;
        const char* contains;
    };
    const Case cases[] = {
        {{}, 0, false, "De Ruzira Command Line Tool"},
        {{"--version"}, 0, false, "4.50.0.7156\n"},
        {{"help"}, 0, false, "Subcommands:"},
        {{"help", "term", "new"}, 0, false, "Create and attach a new terminal session"},
        {{"--"}, 2, true, "Subcommands:"},
        {{"--version", "--json"}, 2, true, "\"message\": \"--version does not accept --json\""},
        {{"lterm", "new", "-s", "work"}, 2, true, "-s/--session-name and -t/--target are not supported"},
        {{"lterm", "ls", "-sfoo"}, 2, true, "not supported"},
        {{"lterm", "attach", "--target=x"}, 2, true, "not supported"},
        {{"lterm", "new", "--", "-x"}, 2, true, "lterm new accepts the session name as a positional argument"},
        {{"lterm", "attach", "NAME", "--shell", "zsh"}, 2, true, "--shell is only supported by lterm new"},
        {{"LTERM", "attach", "NAME", "--shell", "zsh"}, 2, true, "--shell"},
        {{"lterm", "kill", "   "}, 104, true, "Error: session name is required"},
        {{"lterm", "kill", "a\xE2\x80\x8B" "b"}, 104, true, "Error: invalid terminal session name"},
        {{"lterm", "rename", "a", "b\xE2\x80\x8B"}, 104, true, "Error: invalid new terminal session name"},
        {{"lterm", "--json", "new"}, 2, true, "does not support --json"},
        {{"term", "ls"}, 104, true, "Error: term requires -d/--device\nDe Ruzira remote terminal sessions"},
        {{"term", "ls", "--json"}, 104, true, "\"message\": \"term requires -d/--device\""},
        {{"term", "-d", "DEV", "new", "--shell", "fish"}, 2, true, "fish"},
        {{"assist"}, 0, false, "Remote assist settings"},
        {{"term"}, 0, false, "Subcommands:"},
        {{"assist", "start", "ABC"}, 104, true, "requires a non-empty verification code"},
        {{"assist", "start", "ABC", "123", "--code-stdin"}, 104, true, "mutually exclusive"},
        {{"assist", "set-code"}, 104, true, "assist set-code requires CODE or --code-stdin"},
        {{"assist", "set-code", "ABC", "--code-stdin"}, 104, true, "mutually exclusive"},
        {{"assist", "allow", "yes"}, 104, true, "assist allow expects on or off"},
        {{"assist", "allow", "  "}, 104, true, "assist allow expects on or off"},
        {{"device", "info"}, 104, true, "id is required"},
        {{"device", "info", "--bogus"}, 2, true, "not expected: --bogus"},
        {{"bogus"}, 2, true, "not expected"},
    };
    for (const Case& c : cases) {
        const ParsedCommand r = parse(c.args);
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(r.kind, CommandKind::none) << joined;
        EXPECT_EQ(r.exitCode, c.exitCode) << joined << "\n" << r.output;
        EXPECT_EQ(r.outputToStderr, c.toStderr) << joined;
        EXPECT_NE(r.output.find(c.contains), std::string::npos) << joined << "\n" << r.output;
    }
}

TEST(CliCommandLine, CommandsAndTheirArguments) {
    EXPECT_EQ(parse({"device"}).kind, CommandKind::deviceList);
    EXPECT_EQ(parse({"user"}).kind, CommandKind::userInfo);
    EXPECT_EQ(parse({"USER", "Wallet", "--json"}).kind, CommandKind::userWallet);
    EXPECT_TRUE(parse({"user", "wallet", "--json"}).userJson);
    EXPECT_EQ(parse({"device", "list"}).kind, CommandKind::deviceList);
    EXPECT_EQ(parse({"device", "disconnect"}).deviceId, "");
    EXPECT_EQ(parse({"device", "info", "abc"}).deviceId, "abc");
    EXPECT_EQ(parse({"echo"}).echoMessage, "hello");

    const ParsedCommand allow = parse({"assist", "allow", " ON "});
    EXPECT_EQ(allow.kind, CommandKind::assist);
    EXPECT_EQ(allow.assist.argument, "on");
    const ParsedCommand start = parse({"assist", "start", "ABC", "--code-stdin"});
    EXPECT_EQ(start.assist.argument, "ABC\n");
    EXPECT_TRUE(start.assist.codeFromStdin);
    EXPECT_EQ(parse({"assist", "start", "A\rB", "1"}).exitCode, 104);

    const ParsedCommand term = parse({"term", "new", "NAME", "-d", " DEV ", "--shell", "ZSH"});
    ASSERT_EQ(term.kind, CommandKind::term);
    EXPECT_EQ(term.term.deviceId, "DEV");
    EXPECT_EQ(term.term.shell, "zsh");
    EXPECT_TRUE(term.term.shellGiven);
    EXPECT_EQ(term.term.sessionName, "NAME");
    EXPECT_EQ(term.term.subcommand, 1);
    EXPECT_FALSE(term.term.localSessionId);
    const ParsedCommand attach = parse({"term", "-d", "DEV", "attach", "--local-session-id", "7"});
    EXPECT_EQ(attach.term.localSessionId, 7u);

    const ParsedCommand lnew = parse({"lterm", "new", "work", "--shell", "ZSH"});
    ASSERT_EQ(lnew.kind, CommandKind::lterm);
    EXPECT_EQ(lnew.localTerm.subcommand, LocalTerminalSubcommand::New);
    EXPECT_EQ(lnew.localTerm.shell, "zsh");
    EXPECT_FALSE(parse({"lterm", "new"}).localTerm.shell);
    const ParsedCommand rename = parse({"lterm", "rename", " old ", "\xC2\xA0new", "--json"});
    EXPECT_EQ(rename.localTerm.subcommand, LocalTerminalSubcommand::Rename);
    EXPECT_EQ(rename.localTerm.name, "old");
    EXPECT_EQ(rename.localTerm.newName, "new");
    EXPECT_TRUE(rename.localTerm.json);
}

}  // namespace
}  // namespace cli
