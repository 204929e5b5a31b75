// orvo_webview_host: shows the client's web pages with WebKitGTK, driven by
// the client over standard input and output. Exactly one argument,
// "--embedded" or "--standalone" (or --help, --version); anything else exits
// 2 with one line on standard error.

#include <cstring>
#include <iostream>

#include "client_ui/shell/support/webview/linux/webkitgtk_host.h"
#include "utils/log/log_folder.h"
#include "utils/log/log_init.h"
#include "utils/system/program_options.h"

namespace {

constexpr utils::ProgramHelp kHelp{
    "orvo_webview_host", "--embedded | --standalone",
    "Shows the web pages of the orvo client with WebKitGTK, embedded in the client's\n"
    "window or in a window of its own. The client starts it and drives it over standard\n"
    "input and output."};

int refuse(const char* argument) {
    if (argument == nullptr) {
        std::cerr << "orvo_webview_host: expects one of --embedded or --standalone (see orvo_webview_host --help)\n";
    } else {
        utils::printUnrecognizedOption(std::cerr, "orvo_webview_host", argument);
    }
    return client_ui::webview::kHostExitRefused;
}

}  // namespace

int main(int argc, char** argv) {
    if (auto answered = utils::answerStandardOptions(argc, argv, kHelp, utils::OtherArguments::passedOn,
                                                     client_ui::webview::kHostExitRefused)) {
        return *answered;
    }
    if (argc != 2) return refuse(argc > 2 ? argv[2] : nullptr);
    const bool embedded = std::strcmp(argv[1], "--embedded") == 0;
    if (!embedded && std::strcmp(argv[1], "--standalone") != 0) return refuse(argv[1]);

    utils::log::LogInitOptions options;
    options.logDirectory = utils::getLogBaseFolder("webview_host", true);
    options.processName = "MarrowWebViewHost";
    options.level = 2;
    options.maxFileSize = 10485760;
    options.maxFiles = 10;
    options.platformSinks = false;
    utils::initLog(options);

    const int code = client_ui::webview::runWebKitGtkHost(embedded);
    utils::shutdownLog();
    return code;
}
