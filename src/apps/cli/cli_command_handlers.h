#pragma once

// The management commands of orvo-cli: each asks the running GUI client
// one question on the request channel and prints its answer as text lines
// or as one JSON envelope. They return the process exit status: 0, 102 the
// client is not running, 104 invalid input, 105 a failed request or an
// invalid answer, or the code of the client's error answer.

#include <string>

namespace cli {

struct AssistOptions {
    std::string action;
    std::string argument;
    bool jsonOutput = false;
    bool codeFromStdin = false;
};

// Where the commands send their requests: the GUI client's endpoint unless
// a test points them elsewhere.
void setMainAppEndpointForTesting(const std::string& endpoint);

int runVersionCommand(const std::string& cliVersion, bool json);
int runStatusCommand(bool json);
int runUserInfoCommand(bool json);
int runUserWalletCommand(bool json);
int runDeviceListCommand(bool json);
int runDeviceInfoCommand(const std::string& deviceId, bool json);
int runDeviceConnectCommand(const std::string& deviceId, bool json);
int runDeviceDisconnectCommand(const std::string& deviceId, bool json);
int runDeviceStatusCommand(bool json);
int runAssistCommand(const AssistOptions& options);
int runEchoCommand(const std::string& message, bool json);

}  // namespace cli
