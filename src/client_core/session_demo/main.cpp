// orvo_session_demo: a whole remote session from the controller's side
// without widgets. Run as the desktop's user under the GUI client's name
// ("orvo", beside orvo_server), so the server admits it as its client.
//
//   orvo_session_demo --backend-settings FILE --data-dir DIR --sms-code CODE
//       [--phone N] [--render-display :N] [--desktop-display :N] [--png FILE] [--move X,Y]...
//       [--key CODE]... [--check STEP=COMMAND]... [--map-port LOCAL,HOST,PORT]
//       [--upload FILE --upload-to FOLDER] [--terminal-file FILE [--terminal-marker TEXT]]
//       [--hostile]
//
// Prints one line per step and exits 0 when every step passed, 1 when one
// failed, 2 on bad arguments.

#include <CLI/CLI.hpp>

#include <cstdio>

#include "client_core/session_demo/session_demo.h"

int main(int argc, char** argv) {
    session_demo::DemoOptions options;
    std::vector<std::string> moves;
    std::vector<std::string> checks;
    std::string mappedPort;
    CLI::App app{"A whole remote session from the controller's side, without widgets"};
    app.add_option("--backend-settings", options.backendSettings, "the business backend's settings file")->required();
    app.add_option("--data-dir", options.dataDirectory, "the controller's own data folder")->required();
    app.add_option("--sms-code", options.smsCode, "the SMS code the backend accepts")->required();
    app.add_option("--phone", options.phone, "the account's phone number");
    app.add_option("--render-display", options.renderDisplay, "the X display of the render window");
    app.add_option("--desktop-display", options.desktopDisplay,
                   "the controlled desktop's display, where this client relays the server's clipboard");
    app.add_option("--png", options.pngPath, "where to save the render window");
    app.add_option("--move", moves, "a pointer move, X,Y as shares (0..1) of the remote screen");
    app.add_option("--key", options.keys, "a Windows key code to press and release");
    app.add_option("--check", checks, "STEP=COMMAND: a command that exits 0 once the step's effect arrived");
    app.add_option("--map-port", mappedPort, "LOCAL,HOST,PORT: a port-mapping rule to create and fetch through");
    app.add_option("--upload", options.uploadFile, "a file to upload, interrupt and resume");
    app.add_option("--upload-to", options.uploadTo, "the device's folder the upload goes to");
    app.add_option("--terminal-file", options.terminalFile,
                   "a file on the device that a remote terminal writes the marker into");
    app.add_option("--terminal-marker", options.terminalMarker, "the text the remote terminal writes");
    bool signInOnly = false;
    app.add_flag("--sign-in-only", signInOnly, "only sign in by SMS code and sign out again");
    bool hostile = false;
    app.add_flag("--hostile", hostile,
                 "act as a hostile controller: oversized and deeply nested messages, each round checked with "
                 "--check hostile_N");
    try {
        app.parse(argc, argv);
        for (const std::string& move : moves) {
            const size_t comma = move.find(',');
            if (comma == std::string::npos) throw CLI::ValidationError("--move", "X,Y expected: " + move);
            options.moves.emplace_back(std::stod(move.substr(0, comma)), std::stod(move.substr(comma + 1)));
        }
        for (const std::string& check : checks) {
            const size_t equals = check.find('=');
            if (equals == std::string::npos) throw CLI::ValidationError("--check", "STEP=COMMAND expected: " + check);
            options.checks[check.substr(0, equals)] = check.substr(equals + 1);
        }
        if (!mappedPort.empty()) {
            const size_t first = mappedPort.find(',');
            const size_t second = mappedPort.rfind(',');
            if (first == std::string::npos || second == first)
                throw CLI::ValidationError("--map-port", "LOCAL,HOST,PORT expected: " + mappedPort);
            options.mappedPort = session_demo::MappedPort{std::stoi(mappedPort.substr(0, first)),
                                                          mappedPort.substr(first + 1, second - first - 1),
                                                          std::stoi(mappedPort.substr(second + 1))};
        }
        if (options.uploadFile.empty() != options.uploadTo.empty())
            throw CLI::ValidationError("--upload", "--upload and --upload-to go together");
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? 0 : 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bad number: %s\n", error.what());
        return 2;
    }
    session_demo::SessionDemo demo(options);
    if (signInOnly) return demo.signInAndOut() ? 0 : 1;
    if (hostile) return demo.runHostile() ? 0 : 1;
    return demo.run() ? 0 : 1;
}
