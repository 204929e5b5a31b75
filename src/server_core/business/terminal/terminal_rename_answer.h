#pragma once

// The controller's answer to a rename request: the code and message it is
// sent, and the category the log line names. Pure mapping, any thread.

#include "server_core/business/terminal/terminal_session_registry.h"

namespace host::business::terminal {

struct RenameAnswer {
    int code = 0;
    const char* message = "ok";
    const char* category = "";
};

// A rename the registry refused to begin; code 0 for a name left unchanged.
RenameAnswer answerForRefusal(RenameBeginError error);

// The outcome of committing a begun rename.
RenameAnswer answerForCommit(RenameCommitResult result);

}  // namespace host::business::terminal
