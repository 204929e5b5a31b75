#pragma once

// The command table of the "cmd:" lines that reach the command-line
// presenter: which request goes to which answer, and the argument checks
// made before it. The local command handler routes "cmd:terminal:",
// "cmd:report_cli_execution:" and lines not beginning "cmd:" elsewhere
// first; everything else comes here.
//
// Threading: main thread (the presenter's).

#include <cstdint>
#include <string_view>

namespace client_core::cli {

class CliPresenter;
class ICliView;

// Routes `line` (without its line end). A line that names no command, and
// every line without a presenter, is answered "Command not supported on
// this platform" at once and gives false; true means the line named a
// command, whose answer may still be to come.
bool dispatchCliCommand(CliPresenter* presenter, ICliView& view, uint64_t requestId, std::string_view line);

}  // namespace client_core::cli
