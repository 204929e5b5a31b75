// orvo_webview_host: shows the client's web pages with WebKitGTK, driven by
// the client over standard input and output. Exactly one argument,
// "--embedded" or "--standalone", as the client starts it; anything else
// (--help and --version too) exits 2 with one line on standard error and
// nothing logged.

#include <cstring>
#include <iostream>

#include "client_ui/shell/support/webview/linux/webkitgtk_host.h"
#include "utils/log/log_folder.h"
#include "utils/log/log_init.h"

namespace {

int refuse(const char* argument) {
    std::cerr << "orvo_webview_host: ";
    if (argument != nullptr) std::cerr << "unrecognized option '" << argument << "'; ";
    std::cerr << "usage: orvo_webview_host --embedded | --standalone (the orvo client starts it to show its web pages)\n";
    return client_ui::webview::kHostExitRefused;
}

}  // namespace

int main(int argc, char** argv) {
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
