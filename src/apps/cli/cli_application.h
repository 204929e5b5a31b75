#pragma once

// The frame around every orvo-cli command: sets up the program folder,
// logging and crash reporting on creation and tears them down on
// destruction; run parses the command line, reports the execution to the
// running GUI client, runs the command's handler and returns its exit
// status. Single-threaded.

#include <filesystem>
#include <string>

#include "cli_command_line.h"

namespace cli {

const char* cliVersion();

// The program's log root folder ("orvo-cli" below the log root); empty when
// the executable's folder is unknown. Made to exist when `create` is set.
// A user who cannot write it (root made it) gets "orvo/log/orvo-cli" in
// $XDG_STATE_HOME (~/.local/state) instead; empty when neither can be had,
// and logging then stays off, so that standard error carries only what the
// command says.
std::filesystem::path resolveProgramDirectory(bool create);

// (group, command) naming an execution towards the GUI client; empty group
// for the commands that send no report (local terminals).
struct ReportName {
    std::string group;
    std::string command;
};
ReportName reportNameOf(const ParsedCommand& command);

class CliApplication {
public:
    CliApplication();
    ~CliApplication();
    CliApplication(const CliApplication&) = delete;
    CliApplication& operator=(const CliApplication&) = delete;

    int run(int argc, char** argv);

    // Sends "cmd:report_cli_execution:<group>:<command>" without waiting
    // for an answer; failures are ignored.
    static void reportExecution(const ReportName& name);

private:
    void initLogging();
    void initCrashReporting();

    std::string logDirectory_;
    std::filesystem::path programDirectory_;
};

}  // namespace cli
