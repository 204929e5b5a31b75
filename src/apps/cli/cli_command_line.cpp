/*
 * Turns an argument list into one ParsedCommand, which holds either a command to run with its
 * options, or a text, exit code and output stream to finish with at once. parseCommandLine
 * rewrites and screens the raw arguments, then builds a fresh CLI11 tree and parses them with it.
 * The tree's options write straight into one Values object, so the order is fixed: build, parse,
 * then read. postParse applies the rules that span several options or need a trimmed value, and
 * copies the values into the result, through a map function for term, lterm and assist. Text is
 * handed back in the result rather than printed here, but mapping term new or term attach does
 * change the process environment.
 */
#include "cli_command_line.h"

#include <cstdlib>
#include <memory>
#include <sstream>
#include <variant>

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>

#include "cli_output.h"
#include "shared/terminal/terminal_names.h"
#include "utils/string/string_utils.h"

namespace cli {
namespace {

using utils::string::toLowerCopy;
using utils::string::trimCopy;

// Plain text that nothing checks against the tree: when a term sub-command or option changes in
// buildTree, these examples must be changed by hand. The same holds for kLtermFooter.
constexpr const char* kTermFooter =
    "EXAMPLES:\n"
    "  orvo-cli term -d DEVICE new             Create and attach a session\n"
    "  orvo-cli term -d DEVICE new NAME        Create and attach a named session\n"
    "  orvo-cli term -d DEVICE new NAME --shell cmd\n"
    "                                          Create and attach a CMD session\n"
    "  orvo-cli term -d DEVICE attach NAME     Attach to a named session\n"
    "  orvo-cli term -d DEVICE attach          Attach to the only session\n"
    "  orvo-cli term -d DEVICE ls              List sessions\n"
    "  orvo-cli term -d DEVICE ls --json       List sessions as JSON\n"
    "  orvo-cli term -d DEVICE has NAME        Check whether a session exists\n"
    "  orvo-cli term -d DEVICE rename OLD NEW  Rename a session\n"
    "  orvo-cli term -d DEVICE kill NAME       Terminate a session";

constexpr const char* kLtermFooter =
    "EXAMPLES:\n"
    "  orvo-cli lterm new                      Create and attach a session\n"
    "  orvo-cli lterm new NAME                 Create and attach a named session\n"
    "  orvo-cli lterm new NAME --shell zsh     Create and attach a Zsh session\n"
    "  orvo-cli lterm attach NAME              Attach to a named session\n"
    "  orvo-cli lterm attach                   Attach to the only session\n"
    "  orvo-cli lterm ls                       List sessions\n"
    "  orvo-cli lterm ls --json                List sessions as JSON\n"
    "  orvo-cli lterm has NAME                 Check whether a session can be attached\n"
    "  orvo-cli lterm rename OLD NEW           Rename a session\n"
    "  orvo-cli lterm kill NAME                Terminate a session";

// The shared end of each path that yields text instead of a command. It leaves kind at its
// default, so the text, exit code and stream carry the whole outcome.
ParsedCommand finishEarly(const std::string& text, int exitCode, bool toStderr) {
    ParsedCommand result;
    result.output = text;
    result.exitCode = exitCode;
    result.outputToStderr = toStderr;
    return result;
}

// In text mode the message goes out exactly as given, so callers supply the "Error: " prefix and
// the final newline themselves. Both modes write to stderr with the same exit code.
ParsedCommand finishWithUsageError(bool json, const std::string& message, int exitCode) {
    if (!json) {
        return finishEarly(message, exitCode, true);
    }
    // The envelope carries the bare message. For example "Error: invalid assist ID\n" is trimmed,
    // loses the 7 characters of "Error: " and becomes "invalid assist ID". A message without that
    // prefix, such as one from CLI11, is kept whole.
    std::string text = trimCopy(message);
    if (text.rfind("Error: ", 0) == 0) text.erase(0, 7);
    return finishEarly(formatErrorEnvelope(exitCode, text) + "\n", exitCode, true);
}

ParsedCommand finishWithHelpOnError(const std::string& text) { return finishEarly(text, 2, true); }

ParsedCommand startCommand(CommandKind kind) {
    ParsedCommand result;
    result.kind = kind;
    return result;
}

// Scans the raw arguments instead of asking the tree, because the error format must be known even
// when parsing fails or has not started. Index 0 is the program name and is skipped.
bool jsonSwitch(const std::vector<std::string>& arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        // After "--" the rest are positional values, so in "echo -- --json" the last word is the
        // message and not a switch.
        if (arguments[i] == "--") return false;
        if (arguments[i] == "--json") return true;
    }
    return false;
}

// Every value the tree can hold, owned in one place so CLI11 can bind to it.
struct Values {
    // Each command's --json flag has its own field, and the mapping reads the field of the command
    // that was parsed.
    bool versionJson = false, statusJson = false, userInfoJson = false, userWalletJson = false;
    bool deviceLsJson = false, deviceInfoJson = false, deviceConnectJson = false, deviceDisconnectJson = false,
         deviceStatusJson = false;
    std::string deviceInfoId, deviceConnectId, deviceDisconnectId;
    // An initialiser here is the value a command gets when the argument is left out. For this
    // field and the two shells, capture_default_str also copies it into the help, so changing it
    // changes both.
    std::string echoMessage = "hello";
    bool echoJson = false;
    bool assistIdJson = false, assistResetJson = false, assistSetJson = false, assistAllowJson = false,
         assistStartJson = false, assistStatusJson = false;
    std::string assistSetCode, assistAllowValue, assistStartId, assistStartCode, assistStatusId;
    bool assistSetStdin = false, assistStartStdin = false;
    std::string termDevice;
    std::string termNewName, termNewShell = "powershell", termAttachName;
    std::string termNewHostKind, termNewWindowName, termNewSessionName;
    std::string termAttachHostKind, termAttachWindowName, termAttachSessionName;
    // 0 is merely the starting value and does not mean "no id"; mapTerm looks at the option's
    // count to learn whether one was given.
    std::uint32_t termNewSessionId = 0, termAttachSessionId = 0;
    bool termLsJson = false, termHasJson = false, termRenameJson = false, termKillJson = false;
    std::string termHasName, termRenameOld, termRenameNew, termKillName;
    // ltermJson belongs to lterm itself, as in "lterm --json ls", while the others belong to the
    // sub-commands, as in "lterm ls --json". mapLterm joins them.
    bool ltermJson = false, ltermLsJson = false, ltermHasJson = false, ltermRenameJson = false, ltermKillJson = false;
    std::string ltermNewName, ltermNewShell = "bash", ltermAttachName, ltermHasName, ltermRenameOld, ltermRenameNew,
                ltermKillName;
};

// Keeps the parser and the values it writes to together. The options in app refer to fields of v
// by address, so a Tree must stay where it is once buildTree has run.
struct Tree {
    CLI::App app{"De Ruzira Command Line Tool", "orvo-cli"};
    Values v;
    // These pointers are owned by app and have no value until buildTree sets them. They stay valid
    // as long as the Tree does, and are used after the parse to ask which command was seen.
    CLI::App *version, *status, *user, *userInfo, *userWallet, *device, *deviceLs, *deviceInfo, *deviceConnect,
        *deviceDisconnect, *deviceStatus, *echo, *assist, *assistId, *assistReset, *assistSet, *assistAllow,
        *assistStart, *assistStatus, *term, *termNew, *termAttach, *termLs, *termHas, *termRename, *termKill, *lterm,
        *ltermNew, *ltermAttach, *ltermLs, *ltermHas, *ltermRename, *ltermKill;
    // Kept only for options whose presence matters as well as their value: count() tells a value
    // the user typed from an untouched default.
    CLI::Option *assistSetCodeOpt, *assistStartCodeOpt, *termNewShellOpt, *termNewSessionIdOpt,
        *termAttachSessionIdOpt, *ltermNewShellOpt;
};

// The window's token is no option: a command line is readable by every
// user. It comes in the environment (see takeLocalHostToken).
void addHidden(CLI::App* sub, std::string& kind, std::string& window, std::string& session, std::uint32_t& id,
               CLI::Option*& idOption) {
    sub->add_option("--local-host-kind", kind, "")->group("");
    sub->add_option("--local-window-name", window, "")->group("");
    sub->add_option("--local-session-name", session, "")->group("");
    // The option is passed back so that the caller can test its count later; the bound number
    // alone cannot tell a typed 0 from no id.
    idOption = sub->add_option("--local-session-id", id, "")->type_name("id")->group("");
}

// Declares commands and binds their options to t.v. A new command needs a pointer in Tree, fields
// in Values, an entry here and a branch in postParse or one of the map functions; without that
// branch it parses but is never mapped.
void buildTree(Tree& t, const std::string& version) {
    CLI::App& app = t.app;
    Values& v = t.v;
    // CLI11 sub-commands copy case handling and the help flag from their parent when they are
    // created, so these settings have to come before the first add_subcommand.
    app.ignore_case();
    app.set_help_flag("-h,--help", "Show help");
    app.set_version_flag("-v,--version", version, "Show version information");

    t.version = app.add_subcommand("version", "Get version information");
    t.version->add_flag("--json", v.versionJson, "Output JSON");
    t.status = app.add_subcommand("status", "Get application diagnostics");
    t.status->add_flag("--json", v.statusJson, "Output JSON");

    // A minimum of 0 lets a bare "user" through the parser, so that postParse can choose what it
    // means; the maximum of 1 refuses two sub-commands at once. The device, assist, term and lterm
    // groups work the same way.
    t.user = app.add_subcommand("user", "User commands")->require_subcommand(0, 1);
    t.userInfo = t.user->add_subcommand("info", "Get current logged-in user information");
    t.userInfo->add_flag("--json", v.userInfoJson, "Output JSON");
    t.userWallet = t.user->add_subcommand("wallet", "Get wallet balance and points");
    t.userWallet->add_flag("--json", v.userWalletJson, "Output JSON");

    t.device = app.add_subcommand("device", "Device management commands")->require_subcommand(0, 1);
    t.deviceLs = t.device->add_subcommand("ls", "Get connectable device list")->alias("list");
    t.deviceLs->add_flag("--json", v.deviceLsJson, "Output JSON");
    t.deviceInfo = t.device->add_subcommand("info", "Get device details");
    t.deviceInfo->add_option("id", v.deviceInfoId, "Target device ID")->required();
    t.deviceInfo->add_flag("--json", v.deviceInfoJson, "Output JSON");
    t.deviceConnect = t.device->add_subcommand("connect", "Connect to remote device by device ID");
    t.deviceConnect->add_option("id", v.deviceConnectId, "Target device ID")->required();
    t.deviceConnect->add_flag("--json", v.deviceConnectJson, "Output JSON");
    t.deviceDisconnect = t.device->add_subcommand("disconnect", "Disconnect remote device; no id disconnects all");
    // Not required, unlike the id of info and connect: when it is missing the device id stays
    // empty in the result, which the help describes as disconnecting all.
    t.deviceDisconnect->add_option("id", v.deviceDisconnectId, "Target device ID");
    t.deviceDisconnect->add_flag("--json", v.deviceDisconnectJson, "Output JSON");
    t.deviceStatus = t.device->add_subcommand("status", "Get device connection status");
    t.deviceStatus->add_flag("--json", v.deviceStatusJson, "Output JSON");

    t.echo = app.add_subcommand("echo", "Test communication with main app");
    t.echo->add_option("message", v.echoMessage, "Message to echo")->capture_default_str();
    t.echo->add_flag("--json", v.echoJson, "Output JSON");

    t.assist = app.add_subcommand("assist", "Remote assist settings")->require_subcommand(0, 1);
    t.assistId = t.assist->add_subcommand("id", "Get remote assist ID");
    t.assistId->add_flag("--json", v.assistIdJson, "Output JSON");
    t.assistReset = t.assist->add_subcommand("reset-code", "Refresh remote assist code");
    t.assistReset->add_flag("--json", v.assistResetJson, "Output JSON");
    t.assistSet = t.assist->add_subcommand("set-code", "Set custom remote assist code");
    // Left optional because the code may come from stdin instead. CLI11 is not told of the link
    // between the two, so postParse checks it, here and for assist start.
    t.assistSetCodeOpt = t.assistSet->add_option("code", v.assistSetCode, "Custom code");
    t.assistSet->add_flag("--code-stdin", v.assistSetStdin, "Read code from stdin");
    t.assistSet->add_flag("--json", v.assistSetJson, "Output JSON");
    t.assistAllow = t.assist->add_subcommand("allow", "Enable or disable remote assist");
    t.assistAllow->add_option("value", v.assistAllowValue, "on or off")->required();
    t.assistAllow->add_flag("--json", v.assistAllowJson, "Output JSON");
    t.assistStart = t.assist->add_subcommand("start", "Start remote assist");
    t.assistStart->add_option("id", v.assistStartId, "Assist ID")->required();
    t.assistStartCodeOpt =
        t.assistStart->add_option("code", v.assistStartCode, "Verification code (required unless --code-stdin)");
    t.assistStart->add_flag("--code-stdin", v.assistStartStdin, "Read code from stdin");
    t.assistStart->add_flag("--json", v.assistStartJson, "Output JSON");
    t.assistStart->footer("Provide CODE or --code-stdin. A non-empty verification code is required.");
    t.assistStatus = t.assist->add_subcommand("status", "Get remote assist status");
    t.assistStatus->add_option("id", v.assistStatusId, "Assist ID");
    t.assistStatus->add_flag("--json", v.assistStatusJson, "Output JSON");

    t.term = app.add_subcommand("term", "De Ruzira remote terminal sessions")->require_subcommand(0, 1);
    t.term->add_option("-d,--device", v.termDevice, "Target device ID")->type_name("id");
    // CLI11 passes a footer on to sub-commands created after it is set, so placing it here gives
    // the same examples to the help of term new, term attach and the rest.
    t.term->footer(kTermFooter);
    // fallthrough lets a term sub-command hand options it does not know to its parent, so "term
    // new -d DEVICE" works as well as "term -d DEVICE new".
    t.termNew = t.term->add_subcommand("new", "Create and attach a new terminal session")->fallthrough();
    t.termNew->add_option("name", v.termNewName, "Session name");
    t.termNewShellOpt = t.termNew->add_option("--shell", v.termNewShell, "Shell type")
                            ->type_name("shell")
                            ->capture_default_str()
                            ->check(CLI::IsMember({"powershell", "cmd", "zsh", "bash"}, CLI::ignore_case));
    addHidden(t.termNew, v.termNewHostKind, v.termNewWindowName, v.termNewSessionName, v.termNewSessionId,
              t.termNewSessionIdOpt);
    t.termAttach = t.term->add_subcommand("attach", "Attach to an existing terminal session")->fallthrough();
    t.termAttach->add_option("name", v.termAttachName, "Session name");
    addHidden(t.termAttach, v.termAttachHostKind, v.termAttachWindowName, v.termAttachSessionName,
              v.termAttachSessionId, t.termAttachSessionIdOpt);
    t.termLs = t.term->add_subcommand("ls", "List terminal sessions")->alias("list")->fallthrough();
    t.termLs->add_flag("--json", v.termLsJson, "Output JSON");
    t.termHas = t.term->add_subcommand("has", "Check whether a terminal session exists")->fallthrough();
    t.termHas->add_option("name", v.termHasName, "Session name")->required();
    t.termHas->add_flag("--json", v.termHasJson, "Output JSON");
    t.termRename = t.term->add_subcommand("rename", "Rename a terminal session")->fallthrough();
    t.termRename->add_option("old-name", v.termRenameOld, "Current session name")->required();
    t.termRename->add_option("new-name", v.termRenameNew, "New session name")->required();
    t.termRename->add_flag("--json", v.termRenameJson, "Output JSON");
    t.termKill = t.term->add_subcommand("kill", "Terminate a terminal session")->fallthrough();
    t.termKill->add_option("name", v.termKillName, "Session name")->required();
    t.termKill->add_flag("--json", v.termKillJson, "Output JSON");

    // The lterm sub-commands have no fallthrough, so a --json placed after one of them must be
    // that sub-command's own flag. new and attach declare none, and the parser refuses it there.
    t.lterm = app.add_subcommand("lterm", "De Ruzira local terminal sessions")->require_subcommand(0, 1);
    t.lterm->add_flag("--json", v.ltermJson, "Output JSON for management commands");
    t.ltermNew = t.lterm->add_subcommand("new", "Create and attach a new terminal session");
    t.ltermNew->add_option("name", v.ltermNewName, "Session name");
    t.ltermNewShellOpt = t.ltermNew->add_option("--shell", v.ltermNewShell, "Shell type")
                             ->type_name("shell")
                             ->capture_default_str()
                             ->check(CLI::IsMember({"bash", "zsh"}, CLI::ignore_case));
    t.ltermAttach = t.lterm->add_subcommand("attach", "Attach to an existing terminal session");
    t.ltermAttach->add_option("name", v.ltermAttachName, "Session name");
    t.ltermLs = t.lterm->add_subcommand("ls", "List terminal sessions")->alias("list");
    t.ltermLs->add_flag("--json", v.ltermLsJson, "Output JSON");
    t.ltermHas = t.lterm->add_subcommand("has", "Check whether a terminal session can be attached");
    t.ltermHas->add_option("name", v.ltermHasName, "Session name")->required();
    t.ltermHas->add_flag("--json", v.ltermHasJson, "Output JSON");
    t.ltermRename = t.lterm->add_subcommand("rename", "Rename a terminal session");
    t.ltermRename->add_option("old-name", v.ltermRenameOld, "Current session name")->required();
    t.ltermRename->add_option("new-name", v.ltermRenameNew, "New session name")->required();
    t.ltermRename->add_flag("--json", v.ltermRenameJson, "Output JSON");
    t.ltermKill = t.lterm->add_subcommand("kill", "Terminate a terminal session");
    t.ltermKill->add_option("name", v.ltermKillName, "Session name")->required();
    t.ltermKill->add_flag("--json", v.ltermKillJson, "Output JSON");
    // Set after the sub-commands exist, so they do not inherit it: the examples appear in the help
    // of lterm itself and not in that of lterm new or lterm ls.
    t.lterm->footer(kLtermFooter);
}

// The help of one command itself: CLI11's help() would show the help of
// the sub-command that was parsed below it instead.
std::string helpOf(const CLI::App* app) {
    // Walks up to the root and puts each parent's name in front. For the new command under term,
    // "new" becomes "term new" and then "orvo-cli term new", which is the name the usage text
    // needs.
    std::string path = app->get_name();
    for (const CLI::App* parent = app->get_parent(); parent != nullptr; parent = parent->get_parent()) {
        path = parent->get_name() + " " + path;
    }
    return app->get_formatter()->make_help(app, path, CLI::AppFormatMode::Normal);
}

// Lets CLI11 word the message as it would for the terminal, but catches it in strings. The exit
// code that exit() returns is dropped, since callers pass their own.
std::string failureMessage(CLI::App& app, const CLI::Error& error) {
    std::ostringstream out, err;
    app.exit(error, out, err);
    return err.str();
}

bool parsed(CLI::App* sub) { return sub->parsed(); }

// The token of the window the client launched this tool in, taken out of
// the environment so that no program this tool starts inherits it.
std::string takeLocalHostToken() {
    // getenv and unsetenv work on state shared by the whole process, so this must not run while
    // another thread uses the environment. A variable that is not set gives an empty token.
    const char* value = std::getenv(host::business::terminal::kLocalHostTokenVariable);
    // The text is copied before the variable is removed, because the pointer from getenv need not
    // stay valid after unsetenv. A second call finds nothing, so the first caller has to keep the
    // result.
    std::string token = value != nullptr ? value : "";
    ::unsetenv(host::business::terminal::kLocalHostTokenVariable);
    return token;
}

// Copies the values of the parsed term sub-command into TerminalOptions. postParse has already
// dealt with a bare "term", so one of the six branches applies. The numbers 1 to 6 follow the
// order new, attach, ls, has, rename, kill.
ParsedCommand mapTerm(Tree& t, bool json) {
    Values& v = t.v;
    ParsedCommand result = startCommand(CommandKind::term);
    TerminalOptions& o = result.term;
    o.deviceId = trimCopy(v.termDevice);
    // Shared by new and attach, the two sub-commands that carry the hidden local options. Calling
    // it uses up the token in the environment, so it runs once per parse.
    auto locals = [&](const std::string& kind, const std::string& window, const std::string& session,
                      CLI::Option* idOption, std::uint32_t id) {
        o.localHostToken = trimCopy(takeLocalHostToken());
        o.localHostKind = trimCopy(kind);
        o.localWindowName = trimCopy(window);
        o.localSessionName = trimCopy(session);
        // Without the option localSessionId keeps its own default, so an explicit 0 stays distinct
        // from no id.
        if (idOption->count() > 0) o.localSessionId = id;
    };
    if (parsed(t.termNew)) {
        o.subcommand = 1;
        o.isNewSession = true;
        o.sessionName = trimCopy(v.termNewName);
        o.shell = toLowerCopy(trimCopy(v.termNewShell));
        // The shell is always filled in, with "powershell" if nothing was typed, so this flag is
        // what tells a chosen shell from the default one.
        o.shellGiven = t.termNewShellOpt->count() > 0;
        locals(v.termNewHostKind, v.termNewWindowName, v.termNewSessionName, t.termNewSessionIdOpt,
               v.termNewSessionId);
    } else if (parsed(t.termAttach)) {
        o.subcommand = 2;
        o.sessionName = trimCopy(v.termAttachName);
        locals(v.termAttachHostKind, v.termAttachWindowName, v.termAttachSessionName, t.termAttachSessionIdOpt,
               v.termAttachSessionId);
    } else if (parsed(t.termLs)) {
        o.subcommand = 3;
        o.listRequested = true;
        o.jsonOutput = v.termLsJson;
    } else if (parsed(t.termHas)) {
        o.subcommand = 4;
        o.hasRequested = true;
        o.sessionName = trimCopy(v.termHasName);
        o.jsonOutput = v.termHasJson;
    } else if (parsed(t.termRename)) {
        o.subcommand = 5;
        o.sessionName = trimCopy(v.termRenameOld);
        o.newSessionName = trimCopy(v.termRenameNew);
        o.jsonOutput = v.termRenameJson;
    } else if (parsed(t.termKill)) {
        o.subcommand = 6;
        o.sessionName = trimCopy(v.termKillName);
        o.jsonOutput = v.termKillJson;
    }
    // The device is an option of term and not marked required, so its absence is caught here for
    // all six sub-commands. Testing the trimmed value means that an id which trims to nothing
    // counts as missing too.
    if (o.deviceId.empty()) {
        std::string message = "Error: term requires -d/--device\n";
        // The help is added for text output alone; in JSON it would end up inside the error
        // message.
        if (!json) message += helpOf(t.term);
        return finishWithUsageError(json, message, 104);
    }
    return result;
}

// Reduces the outcome to a name or nothing. The reason for a refusal is dropped, and mapLterm
// supplies a fixed message in its place.
std::optional<std::string> normalised(const std::string& name) {
    const auto result = host::business::terminal::normalizeSessionDisplayName(name);
    if (const auto* text = std::get_if<std::string>(&result)) return *text;
    return std::nullopt;
}

// Fills LocalTerminalOptions for the parsed lterm sub-command. new and attach return early with a
// name that is trimmed but not normalised, and it may be empty; has, kill and rename go on to the
// name checks at the end.
ParsedCommand mapLterm(Tree& t) {
    Values& v = t.v;
    ParsedCommand result = startCommand(CommandKind::lterm);
    LocalTerminalOptions& o = result.localTerm;
    // Either position of --json counts, before or after the sub-command. The lambdas below read
    // this value, so it must be set before they are called.
    o.json = v.ltermJson || v.ltermLsJson || v.ltermHasJson || v.ltermRenameJson || v.ltermKillJson;
    // The help follows the message only in text; JSON gets the envelope alone.
    auto positionalError = [&](const std::string& message, CLI::App* sub) {
        return finishWithUsageError(o.json, message + (o.json ? std::string() : helpOf(sub)), 2);
    };
    // A name with a leading dash can still get past the parser, for instance with "lterm attach --
    // -x", where "--" makes "-x" positional. It is refused here; an empty name passes, and nullopt
    // means no objection.
    auto positional = [&](const std::string& name, const char* word, CLI::App* sub) -> std::optional<ParsedCommand> {
        if (!name.empty() && name[0] == '-') {
            return positionalError(std::string("Error: lterm ") + word +
                                       " accepts the session name as a positional argument\n",
                                   sub);
        }
        return std::nullopt;
    };
    if (parsed(t.ltermNew)) {
        o.subcommand = LocalTerminalSubcommand::New;
        o.name = trimCopy(v.ltermNewName);
        // Unlike in mapTerm, the shell is copied only when it was typed. Otherwise o.shell keeps
        // its own default, and the "bash" in Values serves the help alone.
        if (t.ltermNewShellOpt->count() > 0) o.shell = toLowerCopy(trimCopy(v.ltermNewShell));
        if (auto error = positional(o.name, "new", t.ltermNew)) return *error;
        return result;
    }
    if (parsed(t.ltermAttach)) {
        o.subcommand = LocalTerminalSubcommand::Attach;
        o.name = trimCopy(v.ltermAttachName);
        if (auto error = positional(o.name, "attach", t.ltermAttach)) return *error;
        return result;
    }
    if (parsed(t.ltermLs)) {
        o.subcommand = LocalTerminalSubcommand::List;
        return result;
    }
    if (parsed(t.ltermHas) || parsed(t.ltermKill)) {
        const bool has = parsed(t.ltermHas);
        o.subcommand = has ? LocalTerminalSubcommand::Has : LocalTerminalSubcommand::Kill;
        o.name = trimCopy(has ? v.ltermHasName : v.ltermKillName);
        if (auto error = positional(o.name, has ? "has" : "kill", has ? t.ltermHas : t.ltermKill)) return *error;
    } else {
        // Only rename can reach this branch: the other five sub-commands are tested above, and
        // postParse answers a bare "lterm" with help.
        o.subcommand = LocalTerminalSubcommand::Rename;
        o.name = trimCopy(v.ltermRenameOld);
        o.newName = trimCopy(v.ltermRenameNew);
        if ((!o.name.empty() && o.name[0] == '-') || (!o.newName.empty() && o.newName[0] == '-')) {
            return positionalError("Error: lterm rename accepts names as positional arguments\n", t.ltermRename);
        }
    }
    const bool json = o.json;
    // CLI11's required() asks for an argument but accepts an empty one, so has, kill and rename
    // need this test after trimming.
    if (o.name.empty()) {
        return finishWithUsageError(json, "Error: session name is required\n" + (json ? std::string() : helpOf(t.lterm)),
                                    104);
    }
    const auto name = normalised(o.name);
    if (!name) return finishWithUsageError(json, "Error: invalid terminal session name\n", 104);
    // The normalised form replaces the typed one, so that later steps work with a single spelling
    // of the name.
    o.name = *name;
    if (o.subcommand == LocalTerminalSubcommand::Rename) {
        const auto newName = normalised(o.newName);
        if (!newName) return finishWithUsageError(json, "Error: invalid new terminal session name\n", 104);
        o.newName = *newName;
    }
    return result;
}

// Packs the parsed assist sub-command into an action word and one argument string. It relies on
// postParse having run first: the on/off value is already lowered there and the code rules are
// already checked.
ParsedCommand mapAssist(Tree& t, bool json) {
    Values& v = t.v;
    ParsedCommand result = startCommand(CommandKind::assist);
    AssistOptions& a = result.assist;
    if (parsed(t.assistId)) {
        a.action = "id";
        a.jsonOutput = v.assistIdJson;
    } else if (parsed(t.assistReset)) {
        a.action = "reset-code";
        a.jsonOutput = v.assistResetJson;
    } else if (parsed(t.assistSet)) {
        a.action = "set-code";
        a.argument = v.assistSetCode;
        a.jsonOutput = v.assistSetJson;
        a.codeFromStdin = v.assistSetStdin;
    } else if (parsed(t.assistAllow)) {
        a.action = "allow";
        a.argument = v.assistAllowValue;
        a.jsonOutput = v.assistAllowJson;
    } else if (parsed(t.assistStatus)) {
        a.action = "status";
        a.argument = v.assistStatusId;
        a.jsonOutput = v.assistStatusJson;
    } else {
        a.action = "start";
        const std::string& id = v.assistStartId;
        // The id is joined to the code with a newline below, so an id that held a line break would
        // shift the boundary between them. The explicit length 3 is needed because the literal
        // starts with a NUL, at which a plain conversion would stop.
        if (id.find_first_of(std::string("\0\n\r", 3)) != std::string::npos || !utils::string::isValidUtf8(id)) {
            return finishWithUsageError(json, "Error: invalid assist ID\n", 104);
        }
        // Id and code share the one argument field: id "123" with code "abc" gives "123\nabc".
        // With --code-stdin the code is empty and the string ends in the newline.
        a.argument = id + "\n" + v.assistStartCode;
        a.jsonOutput = v.assistStartJson;
        a.codeFromStdin = v.assistStartStdin;
    }
    return result;
}

// Post-parse rules 1 to 8, then the mapping.
ParsedCommand postParse(Tree& t, const std::vector<std::string>& arguments, bool json) {
    Values& v = t.v;
    if (parsed(t.assistStart)) {
        // The count is tested rather than the text, so even an empty CODE argument conflicts with
        // --code-stdin.
        if (v.assistStartStdin && t.assistStartCodeOpt->count() > 0) {
            return finishWithUsageError(json, "Error: CODE and --code-stdin are mutually exclusive\n", 104);
        }
        // Trimming is for this test alone; the code itself is passed on as typed.
        if (!v.assistStartStdin && trimCopy(v.assistStartCode).empty()) {
            return finishWithUsageError(
                json, "Error: assist start requires a non-empty verification code via CODE or --code-stdin\n", 104);
        }
    }
    if (parsed(t.assistSet) && v.assistSetStdin && t.assistSetCodeOpt->count() > 0) {
        return finishWithUsageError(json, "Error: CODE and --code-stdin are mutually exclusive\n", 104);
    }
    if (parsed(t.assistAllow)) {
        // Written back into the values because mapAssist reads them later: "ON" is stored as "on",
        // and the result holds only "on" or "off".
        v.assistAllowValue = toLowerCopy(trimCopy(v.assistAllowValue));
        if (v.assistAllowValue != "on" && v.assistAllowValue != "off") {
            return finishWithUsageError(json, "Error: assist allow expects on or off\n", 104);
        }
    }
    // Reached by "lterm --json new", where the flag belongs to lterm and the parser accepts it. It
    // has to come before mapLterm, which would return a normal command.
    if (json && (parsed(t.ltermNew) || parsed(t.ltermAttach))) {
        return finishWithUsageError(json, "Error: This command takes over the terminal and does not support --json\n", 2);
    }
    // get_subcommands() without arguments lists the sub-commands that were parsed, not those
    // declared, so empty means the group was named alone. A bare assist shows its own help,
    // whereas bare lterm and term show the top-level help; all three exit with 0 on stdout.
    if (parsed(t.assist) && t.assist->get_subcommands().empty()) return finishEarly(helpOf(t.assist), 0, false);
    if (parsed(t.lterm) && t.lterm->get_subcommands().empty()) return finishEarly(helpOf(&t.app), 0, false);
    if (parsed(t.term) && t.term->get_subcommands().empty()) return finishEarly(helpOf(&t.app), 0, false);
    if (parsed(t.assistSet) && !v.assistSetStdin && v.assistSetCode.empty()) {
        return finishWithUsageError(json, "Error: assist set-code requires CODE or --code-stdin\n", 104);
    }

    if (parsed(t.version)) {
        ParsedCommand r = startCommand(CommandKind::version);
        r.versionJson = v.versionJson;
        return r;
    }
    if (parsed(t.status)) {
        ParsedCommand r = startCommand(CommandKind::status);
        r.statusJson = v.statusJson;
        return r;
    }
    if (parsed(t.user)) {
        // A bare "user" counts as "user info". It has no --json of its own, so the output is then
        // plain.
        const bool wallet = parsed(t.userWallet);
        ParsedCommand r = startCommand(wallet ? CommandKind::userWallet : CommandKind::userInfo);
        r.userJson = wallet ? v.userWalletJson : v.userInfoJson;
        return r;
    }
    if (parsed(t.device)) {
        ParsedCommand r;
        if (parsed(t.deviceConnect)) {
            r = startCommand(CommandKind::deviceConnect);
            r.deviceId = v.deviceConnectId;
            r.deviceJson = v.deviceConnectJson;
        } else if (parsed(t.deviceDisconnect)) {
            r = startCommand(CommandKind::deviceDisconnect);
            r.deviceId = v.deviceDisconnectId;
            r.deviceJson = v.deviceDisconnectJson;
        } else if (parsed(t.deviceStatus)) {
            r = startCommand(CommandKind::deviceStatus);
            r.deviceJson = v.deviceStatusJson;
        } else if (parsed(t.deviceInfo)) {
            r = startCommand(CommandKind::deviceInfo);
            r.deviceId = v.deviceInfoId;
            r.deviceJson = v.deviceInfoJson;
        } else {
            // Covers both "device ls" and a bare "device".
            r = startCommand(CommandKind::deviceList);
            r.deviceJson = v.deviceLsJson;
        }
        return r;
    }
    if (parsed(t.echo)) {
        ParsedCommand r = startCommand(CommandKind::echo);
        r.echoMessage = v.echoMessage;
        r.echoJson = v.echoJson;
        return r;
    }
    if (parsed(t.assist)) return mapAssist(t, json);
    if (parsed(t.term)) return mapTerm(t, json);
    if (parsed(t.lterm)) return mapLterm(t);
    // Only the program name was given, so help is the expected answer: stdout and exit code 0. If
    // there were arguments but none named a command, the same help goes to stderr with code 2.
    if (arguments.size() == 1) return finishEarly(helpOf(&t.app), 0, false);
    return finishWithHelpOnError(helpOf(&t.app));
}

}  // namespace

// rfind with position 0 is a prefix test, so "-sNAME" and "-t=x" match along with plain "-s" and
// "-t". "--shell" does not, since its second character is a dash. The long forms match alone or
// with "=value".
bool isSessionOrTargetArgument(const std::string& a) {
    return a.rfind("-s", 0) == 0 || a.rfind("-t", 0) == 0 || a == "--session-name" || a == "--target" ||
           a.rfind("--session-name=", 0) == 0 || a.rfind("--target=", 0) == 0;
}

// The entry point: each call builds its own tree, so no parsed values carry over from one call to
// the next. input must begin with the program name, as argv does; an empty list is treated as the
// program name alone and so leads to the help.
ParsedCommand parseCommandLine(const std::vector<std::string>& input, const std::string& version) {
    std::vector<std::string> arguments = input.empty() ? std::vector<std::string>{"orvo-cli"} : input;
    // "help" is turned into a trailing flag: "orvo-cli help term new" becomes "orvo-cli term new
    // --help", and CLI11 then picks the help of the right command. Only the first argument after
    // the program name is treated so.
    if (arguments.size() >= 2 && arguments[1] == "help") {
        arguments.erase(arguments.begin() + 1);
        arguments.push_back("--help");
    }
    const bool json = jsonSwitch(arguments);
    // Checked before parsing because CLI11 answers --version by throwing, with plain text, and
    // postParse would never run.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "--version" && json) {
            return finishWithUsageError(json, "Error: --version does not accept --json\n", 2);
        }
    }
    // These checks come before the parse to give lterm's own explanation; CLI11 would merely
    // report an unexpected argument.
    if (arguments.size() >= 2 && arguments[1] == "lterm") {
        for (std::size_t i = 2; i < arguments.size(); ++i) {
            if (isSessionOrTargetArgument(arguments[i])) {
                return finishWithUsageError(
                    json,
                    "Error: lterm uses positional session names; -s/--session-name and -t/--target are not supported\n",
                    2);
            }
        }
        if (arguments.size() >= 3 && arguments[2] != "new") {
            for (std::size_t i = 3; i < arguments.size(); ++i) {
                if (arguments[i] == "--shell" || arguments[i].rfind("--shell=", 0) == 0) {
                    return finishWithUsageError(json, "Error: --shell is only supported by lterm new\n", 2);
                }
            }
        }
    }

    // Held on the heap so its address stays fixed while the options refer to its values. It lives
    // until this function returns, and the result has copies of what it needs.
    auto tree = std::make_unique<Tree>();
    buildTree(*tree, version);
    std::vector<const char*> argv;
    // The pointers refer into the strings of arguments, so that vector must not change until parse
    // has finished.
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    try {
        tree->app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
        // Here help() is right and helpOf is not: it follows the parsed sub-commands, so "term new
        // --help" shows the help of new.
        return finishEarly(tree->app.help(), 0, false);
    } catch (const CLI::CallForVersion& e) {
        return finishEarly(std::string(e.what()) + "\n", 0, false);
    } catch (const CLI::RequiredError& e) {
        // CLI11 checks required options before leftover arguments, so a missing value can hide an
        // unknown word. For "device info --bogus" the id is missing but "--bogus" is left over, so
        // the unknown argument is reported with code 2. With nothing left over, the missing value
        // is reported with code 104.
        const std::vector<std::string> leftOver = tree->app.remaining(true);
        if (leftOver.empty()) {
            return finishWithUsageError(json, failureMessage(tree->app, e), 104);
        }
        return finishWithUsageError(json, failureMessage(tree->app, CLI::ExtrasError(leftOver)), 2);
    } catch (const CLI::ParseError& e) {
        return finishWithUsageError(json, failureMessage(tree->app, e), 2);
    }
    return postParse(*tree, arguments, json);
}

}  // namespace cli
