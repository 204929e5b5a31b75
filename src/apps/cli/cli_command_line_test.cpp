#include "cli_command_line.h"

#include "cli_application.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "shared/terminal/terminal_names.h"
#include "tests/support/scoped_environment.h"
#include "utils/string/string_utils.h"

namespace cli {
namespace {

ParsedCommand parse(std::vector<std::string> args) {
    args.insert(args.begin(), "orvo-cli");
    return parseCommandLine(args, "4.50.0.7156");
}

// The arguments as one line, for the failure messages.
std::string commandLineOf(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    return line;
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
        {{"lterm", "new", "--", "-x"}, 2, true,
         "lterm new accepts the session name as a positional argument\nCreate and attach a new terminal session"},
        {{"lterm", "attach", "NAME", "--shell", "zsh"}, 2, true, "--shell is only supported by lterm new"},
        {{"LTERM", "attach", "NAME", "--shell", "zsh"}, 2, true, "--shell"},
        {{"lterm", "kill", "   "}, 104, true, "Error: session name is required"},
        {{"lterm", "kill",
          "a\xE2\x80\x8B"
          "b"},
         104,
         true,
         "Error: invalid terminal session name"},
        {{"lterm", "rename", "a", "b\xE2\x80\x8B"}, 104, true, "Error: invalid new terminal session name"},
        {{"lterm", "--json", "new"}, 2, true, "does not support --json"},
        {{"lterm", "--json", "attach", "x"}, 2, true, "does not support --json"},
        {{"lterm", "ls", "--shell=zsh"}, 2, true, "--shell is only supported by lterm new"},
        {{"lterm", "kill", "x", "-tx"}, 2, true, "-s/--session-name and -t/--target are not supported"},
        {{"lterm", "has", "--", "-x"}, 2, true,
         "lterm has accepts the session name as a positional argument\nCheck whether a terminal session can be attached"},
        {{"lterm", "rename", "a", "--", "-b"}, 2, true,
         "lterm rename accepts names as positional arguments\nRename a terminal session"},
        {{"term", "ls"}, 104, true, "Error: term requires -d/--device\nDe Ruzira remote terminal sessions"},
        {{"term", "ls", "--json"}, 104, true, "\"message\": \"term requires -d/--device\""},
        {{"term", "-d", "DEV", "new", "--shell", "fish"}, 2, true, "fish"},
        // A bare group shows the help of assist itself, and of the whole tool
        // for term and lterm.
        {{"assist"}, 0, false, "Usage: orvo-cli assist [OPTIONS]"},
        {{"term"}, 0, false, "Usage: orvo-cli [OPTIONS]"},
        {{"lterm"}, 0, false, "Usage: orvo-cli [OPTIONS]"},
        {{"lterm", "-sfoo"}, 2, true, "-s/--session-name and -t/--target are not supported"},
        {{"lterm", "new", "--shell", "fish"}, 2, true, "fish"},
        {{"lterm", "new", "--shell", "cmd"}, 2, true, "cmd"},
        {{"lterm", "attach", "--", "-x"}, 2, true,
         "lterm attach accepts the session name as a positional argument\nAttach to an existing terminal session"},
        {{"lterm", "kill", "--", "-x"}, 2, true,
         "lterm kill accepts the session name as a positional argument\nTerminate a terminal session"},
        {{"lterm", "rename", "--", "-a", "b"}, 2, true, "lterm rename accepts names as positional arguments"},
        {{"lterm", "has", " "}, 104, true, "Error: session name is required\nDe Ruzira local terminal sessions"},
        {{"lterm", "rename", " ", "b"}, 104, true, "Error: session name is required"},
        {{"lterm", "kill", " ", "--json"}, 104, true, "\"message\": \"session name is required\""},
        {{"lterm", "kill", "--json", "--", "-x"}, 2, true,
         "\"message\": \"lterm kill accepts the session name as a positional argument\"\n"},
        {{"lterm", "rename", "--json", "a", "--", "-b"}, 2, true,
         "\"message\": \"lterm rename accepts names as positional arguments\"\n"},
        {{"term", "-d", "  ", "ls"}, 104, true, "Error: term requires -d/--device"},
        {{"assist", "start", "A\nB", "1"}, 104, true, "Error: invalid assist ID"},
        {{"assist", "start", "A\rB", "1"}, 104, true, "Error: invalid assist ID"},
        {{"assist", "start", "A\xFF", "1"}, 104, true, "Error: invalid assist ID"},
        {{"assist", "start", "ABC"}, 104, true, "requires a non-empty verification code"},
        {{"assist", "start", "ABC", " \t "}, 104, true, "requires a non-empty verification code"},
        // After "--" a "--json" is an argument, not the switch.
        {{"--version", "--", "--json"}, 0, false, "4.50.0.7156\n"},
        {{"assist", "start", "ABC", "123", "--code-stdin"}, 104, true, "mutually exclusive"},
        {{"assist", "set-code"}, 104, true, "assist set-code requires CODE or --code-stdin"},
        {{"assist", "set-code", "ABC", "--code-stdin"}, 104, true, "mutually exclusive"},
        {{"assist", "allow", "yes"}, 104, true, "assist allow expects on or off"},
        {{"assist", "allow", "  "}, 104, true, "assist allow expects on or off"},
        {{"assist", "allow", "of"}, 104, true, "assist allow expects on or off"},
        {{"device", "info"}, 104, true, "id is required"},
        {{"device", "connect"}, 104, true, "id is required"},
        {{"assist", "allow"}, 104, true, "value is required"},
        {{"assist", "start"}, 104, true, "id is required"},
        {{"term", "-d", "D", "has"}, 104, true, "name is required\nRun with --help"},
        {{"term", "-d", "D", "kill"}, 104, true, "name is required\nRun with --help"},
        {{"term", "-d", "D", "rename", "a"}, 104, true, "new-name is required"},
        {{"lterm", "has"}, 104, true, "name is required\nRun with --help"},
        {{"lterm", "kill"}, 104, true, "name is required\nRun with --help"},
        {{"lterm", "rename", "a"}, 104, true, "new-name is required"},
        {{"lterm", "new", "--help"}, 0, false, "{bash,zsh}=bash"},
        {{"--json"}, 2, true, "\"success\": false"},
        {{"device", "info", "--bogus"}, 2, true, "not expected: --bogus"},
        {{"bogus"}, 2, true, "not expected"},
    };
    for (const Case& c : cases) {
        const ParsedCommand r = parse(c.args);
        const std::string joined = commandLineOf(c.args);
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
    EXPECT_EQ(parse({"lterm", "list"}).kind, CommandKind::lterm);
    EXPECT_EQ(parse({"lterm", "list"}).localTerm.subcommand, LocalTerminalSubcommand::List);
    EXPECT_TRUE(parse({"term", "-d", "D", "list"}).term.listRequested);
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
    EXPECT_EQ(parse({"lterm", "kill", "\xC2\xA0work"}).localTerm.name, "work") << "the name as normalised";
    EXPECT_TRUE(rename.localTerm.json);
}

// Each command with --json: its kind, and the JSON flag, id and argument it
// reads from its own options (not a sibling's).
TEST(CliCommandLine, EveryCommandReadsItsOwnOptions) {
    struct Case {
        std::vector<std::string> args;
        CommandKind kind;
        bool (*json)(const ParsedCommand&);
        std::string id;      // deviceId, or the assist argument for assist commands
        std::string action;  // assist only
    };
    const auto version = [](const ParsedCommand& r) { return r.versionJson; };
    const auto status = [](const ParsedCommand& r) { return r.statusJson; };
    const auto user = [](const ParsedCommand& r) { return r.userJson; };
    const auto device = [](const ParsedCommand& r) { return r.deviceJson; };
    const auto echo = [](const ParsedCommand& r) { return r.echoJson; };
    const auto assist = [](const ParsedCommand& r) { return r.assist.jsonOutput; };
    const Case cases[] = {
        {{"version", "--json"}, CommandKind::version, version},
        {{"status", "--json"}, CommandKind::status, status},
        {{"user", "info", "--json"}, CommandKind::userInfo, user},
        {{"user", "wallet", "--json"}, CommandKind::userWallet, user},
        {{"device", "ls", "--json"}, CommandKind::deviceList, device},
        {{"device", "info", "D1", "--json"}, CommandKind::deviceInfo, device, "D1"},
        {{"device", "connect", "D2", "--json"}, CommandKind::deviceConnect, device, "D2"},
        {{"device", "disconnect", "D3", "--json"}, CommandKind::deviceDisconnect, device, "D3"},
        {{"device", "status", "--json"}, CommandKind::deviceStatus, device},
        {{"echo", "hi", "--json"}, CommandKind::echo, echo},
        {{"assist", "id", "--json"}, CommandKind::assist, assist, "", "id"},
        {{"assist", "reset-code", "--json"}, CommandKind::assist, assist, "", "reset-code"},
        {{"assist", "set-code", "C0DE", "--json"}, CommandKind::assist, assist, "C0DE", "set-code"},
        {{"assist", "allow", "off", "--json"}, CommandKind::assist, assist, "off", "allow"},
        {{"assist", "status", "A7", "--json"}, CommandKind::assist, assist, "A7", "status"},
        {{"assist", "start", "A7", "123", "--json"}, CommandKind::assist, assist, "A7\n123", "start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(commandLineOf(c.args));
        ParsedCommand r = parse(c.args);
        ASSERT_EQ(r.kind, c.kind) << r.output;
        EXPECT_TRUE(c.json(r));
        if (c.kind == CommandKind::assist) {
            EXPECT_EQ(r.assist.action, c.action);
            EXPECT_EQ(r.assist.argument, c.id);
        } else {
            EXPECT_EQ(r.deviceId, c.id);
        }
        // Without --json, the same command reads false.
        std::vector<std::string> plain = c.args;
        plain.pop_back();
        r = parse(plain);
        ASSERT_EQ(r.kind, c.kind) << r.output;
        EXPECT_FALSE(c.json(r));
    }
    EXPECT_EQ(parse({"echo", "hi"}).echoMessage, "hi");
    const ParsedCommand fromStdin = parse({"assist", "set-code", "--code-stdin"});
    EXPECT_EQ(fromStdin.kind, CommandKind::assist);
    EXPECT_TRUE(fromStdin.assist.codeFromStdin);
    EXPECT_FALSE(parse({"assist", "set-code", "C0DE"}).assist.codeFromStdin);
}

TEST(CliCommandLine, TerminalSubcommandsAndTheirFields) {
    struct Case {
        std::vector<std::string> args;
        int subcommand;
        std::string session;
        std::string newSession;
        bool json;
        bool list;
        bool has;
        bool isNew;
    };
    const Case cases[] = {
        {{"term", "-d", "DEV", "new", "N1"}, 1, "N1", "", false, false, false, true},
        {{"term", "-d", "DEV", "attach", "N2"}, 2, "N2", "", false, false, false, false},
        {{"term", "-d", "DEV", "ls", "--json"}, 3, "", "", true, true, false, false},
        {{"term", "-d", "DEV", "ls"}, 3, "", "", false, true, false, false},
        {{"term", "-d", "DEV", "has", "N3", "--json"}, 4, "N3", "", true, false, true, false},
        {{"term", "-d", "DEV", "has", "N3"}, 4, "N3", "", false, false, true, false},
        {{"term", "-d", "DEV", "rename", "N4", "N5", "--json"}, 5, "N4", "N5", true, false, false, false},
        {{"term", "-d", "DEV", "rename", "N4", "N5"}, 5, "N4", "N5", false, false, false, false},
        {{"term", "-d", "DEV", "kill", "N6", "--json"}, 6, "N6", "", true, false, false, false},
        {{"term", "-d", "DEV", "kill", "N6"}, 6, "N6", "", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(commandLineOf(c.args));
        const ParsedCommand r = parse(c.args);
        ASSERT_EQ(r.kind, CommandKind::term) << r.output;
        EXPECT_EQ(r.term.subcommand, c.subcommand);
        EXPECT_EQ(r.term.deviceId, "DEV");
        EXPECT_EQ(r.term.sessionName, c.session);
        EXPECT_EQ(r.term.newSessionName, c.newSession);
        EXPECT_EQ(r.term.jsonOutput, c.json);
        EXPECT_EQ(r.term.listRequested, c.list);
        EXPECT_EQ(r.term.hasRequested, c.has);
        EXPECT_EQ(r.term.isNewSession, c.isNew);
        EXPECT_FALSE(r.term.shellGiven);
    }
}

TEST(CliCommandLine, LocalTerminalSubcommandsAndTheirJson) {
    struct Case {
        std::vector<std::string> args;
        LocalTerminalSubcommand subcommand;
        std::string name;
        bool json;
    };
    const Case cases[] = {
        {{"lterm", "new", "L1"}, LocalTerminalSubcommand::New, "L1", false},
        {{"lterm", "attach", "L2"}, LocalTerminalSubcommand::Attach, "L2", false},
        {{"lterm", "ls"}, LocalTerminalSubcommand::List, "", false},
        {{"lterm", "ls", "--json"}, LocalTerminalSubcommand::List, "", true},
        {{"lterm", "has", "L3"}, LocalTerminalSubcommand::Has, "L3", false},
        {{"lterm", "has", "L3", "--json"}, LocalTerminalSubcommand::Has, "L3", true},
        {{"lterm", "kill", "L4"}, LocalTerminalSubcommand::Kill, "L4", false},
        {{"lterm", "kill", "L4", "--json"}, LocalTerminalSubcommand::Kill, "L4", true},
        {{"lterm", "--json", "kill", "L4"}, LocalTerminalSubcommand::Kill, "L4", true},
        {{"lterm", "rename", "L5", "L6"}, LocalTerminalSubcommand::Rename, "L5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(commandLineOf(c.args));
        const ParsedCommand r = parse(c.args);
        ASSERT_EQ(r.kind, CommandKind::lterm) << r.output;
        EXPECT_EQ(r.localTerm.subcommand, c.subcommand);
        EXPECT_EQ(r.localTerm.name, c.name);
        EXPECT_EQ(r.localTerm.json, c.json);
    }
}

TEST(CliCommandLine, NoArgumentsAtAllShowTheHelp) {
    const ParsedCommand r = parseCommandLine({}, "1.0");
    EXPECT_EQ(r.kind, CommandKind::none);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("Usage: orvo-cli [OPTIONS]"), std::string::npos) << r.output;
}

TEST(CliCommandLine, SessionOrTargetArguments) {
    const std::pair<const char*, bool> cases[] = {
        {"-s", true},          {"-sx", true},          {"-t", true},           {"-tx", true},
        {"--session-name", true}, {"--session-name=a", true}, {"--target", true}, {"--target=a", true},
        {"--session-names", false}, {"--targets", false}, {"--shell", false}, {"-x", false},
        {"s", false},          {"", false},
    };
    for (const auto& [argument, expected] : cases) {
        EXPECT_EQ(isSessionOrTargetArgument(argument), expected) << argument;
    }
}

TEST(CliCommandLine, ShellsEachTerminalKindAccepts) {
    const ParsedCommand plain = parse({"term", "-d", "D", "new"});
    EXPECT_EQ(plain.term.shell, "powershell");
    EXPECT_FALSE(plain.term.shellGiven);
    for (const char* shell : {"POWERSHELL", "Cmd", "zsh", "bash"}) {
        const ParsedCommand r = parse({"term", "-d", "D", "new", "--shell", shell});
        ASSERT_EQ(r.kind, CommandKind::term) << shell << "\n" << r.output;
        EXPECT_EQ(r.term.shell, utils::string::toLowerCopy(shell));
    }
    for (const char* shell : {"BASH", "zsh"}) {
        const ParsedCommand r = parse({"lterm", "new", "--shell", shell});
        ASSERT_EQ(r.kind, CommandKind::lterm) << shell << "\n" << r.output;
        EXPECT_EQ(r.localTerm.shell, utils::string::toLowerCopy(shell));
    }
}

// The window a client launched this tool in: its hidden options, each into
// its own field, and the token taken out of the environment.
TEST(CliCommandLine, LocalWindowOptionsAndToken) {
    for (const char* sub : {"new", "attach"}) {
        SCOPED_TRACE(sub);
        const orvo_test::ScopedEnvironment token(host::business::terminal::kLocalHostTokenVariable, " TOKEN ");
        const ParsedCommand r = parse({"term", "-d", "D", sub, "--local-host-kind", " K ", "--local-window-name", " W ",
                                       "--local-session-name", " S "});
        EXPECT_EQ(::getenv(host::business::terminal::kLocalHostTokenVariable), nullptr);
        ASSERT_EQ(r.kind, CommandKind::term) << r.output;
        EXPECT_EQ(r.term.localHostToken, "TOKEN");
        EXPECT_EQ(r.term.localHostKind, "K");
        EXPECT_EQ(r.term.localWindowName, "W");
        EXPECT_EQ(r.term.localSessionName, "S");
        EXPECT_FALSE(r.term.localSessionId);
    }
    EXPECT_EQ(parse({"term", "-d", "D", "new", "--local-session-id", "9"}).term.localSessionId, 9u);
    EXPECT_EQ(parse({"term", "-d", "D", "new"}).term.localHostToken, "");
}

// The usage report each command sends first: its module and command, each
// kind with its own and the terminal's by what the line asks.
TEST(CliCommandLine, EachCommandHasItsOwnReportName) {
    struct Case {
        std::vector<std::string> args;
        const char* group;
        const char* command;
    };
    const Case cases[] = {
        {{"version"}, "version", "version"},
        {{"status"}, "status", "status"},
        {{"user", "info"}, "user", "user info"},
        {{"user", "wallet"}, "user", "user wallet"},
        {{"device", "ls"}, "device", "device list"},
        {{"device", "info", "d"}, "device", "device info"},
        {{"device", "connect", "d"}, "device", "device connect"},
        {{"device", "disconnect"}, "device", "device disconnect"},
        {{"device", "status"}, "device", "device status"},
        {{"assist", "allow", "on"}, "assist", "assist allow"},
        {{"echo"}, "echo", "echo"},
        {{"term", "-d", "D", "ls"}, "term", "term list-sessions"},
        {{"term", "-d", "D", "new"}, "term", "term new-session"},
        {{"term", "-d", "D", "attach", "--local-session-id", "4"}, "term", "term session-id"},
        {{"term", "-d", "D", "new", "--local-session-id", "4"}, "term", "term session-id"},
        {{"term", "-d", "D", "attach", "x"}, "term", "term"},
        {{"term", "-d", "D", "kill", "x"}, "term", "term"},
        {{"lterm", "ls"}, "", ""},
        {{"bogus"}, "", ""},
    };
    for (const Case& c : cases) {
        const ReportName name = reportNameOf(parse(c.args));
        EXPECT_EQ(name.group, c.group) << commandLineOf(c.args);
        EXPECT_EQ(name.command, c.command) << commandLineOf(c.args);
    }
}

}  // namespace
}  // namespace cli
