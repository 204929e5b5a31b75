// orvo_webview_host: shows the client's web pages with WebKitGTK, driven by
// the client over standard input and output. Exactly one argument,
// "--embedded" or "--standalone"; anything else exits 2 without a word.

#include <cstring>

#include "client_ui/shell/support/webview/linux/webkitgtk_host.h"
#include "utils/log/log_folder.h"
#include "utils/log/log_init.h"

int main(int argc, char** argv) {
    if (argc != 2) return client_ui::webview::kHostExitRefused;
    const bool embedded = std::strcmp(argv[1], "--embedded") == 0;
    if (!embedded && std::strcmp(argv[1], "--standalone") != 0) return client_ui::webview::kHostExitRefused;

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
