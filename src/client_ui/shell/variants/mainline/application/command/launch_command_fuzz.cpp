// orvo's command line and the deep links given on it or on the endpoint:
// NUL-separated words become the argument vector; the options parser, the
// launch scan, the line a second start would send and the dispatcher's
// endpoint path must take any of them without failing, and the line sent
// is never longer than the endpoint accepts nor contains a line break.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <QStringList>

#include "client_ui/application/endpoint_lines.h"
#include "client_ui/shell/variants/mainline/application/command/deeplink_command_dispatcher.h"
#include "client_ui/shell/variants/mainline/application/command/deeplink_command_handler.h"
#include "client_ui/shell/variants/mainline/application/command/launch_command_controller.h"
#include "utils/log/log_line.h"
#include "utils/log/log_registry.h"

namespace {

using namespace client_ui::mainline;

class ReadyHandler : public DeeplinkCommandHandler {
public:
    void start() override {}
    void stop() override {}
    DeeplinkHandlerState state() override { return {true, false, false}; }
    void prepare() override {}
    DeeplinkExecuteResult execute(const client_core::deeplink::DeeplinkCommand&) override {
        return DeeplinkExecuteResult::Deferred;
    }
    void onSessionEnded() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        utils::setLogLevel(utils::kLogOff);
        return true;
    }();
    (void)quiet;
    std::vector<std::string> words{"orvo"};
    std::string word;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    words.push_back(word);
    std::vector<char*> argv;
    QStringList arguments;
    for (std::string& w : words) {
        argv.push_back(w.data());
        arguments << QString::fromUtf8(w.data(), static_cast<int>(w.size()));
    }
    LaunchOptions options;
    parseLaunchOptions(options, static_cast<int>(argv.size()), argv.data());

    ReadyHandler handler;
    DeeplinkCommandDispatcher dispatcher(&handler);
    LaunchCommandController controller(nullptr);
    controller.captureLaunchArguments(arguments, &dispatcher);
    const QByteArray line = controller.outgoingLaunchMessage("1");
    if (line.size() > client_ui::application::kMaxEndpointCommandBytes || line.contains('\n') || line.contains('\r')) {
        abort();
    }
    for (const std::string& w : words) dispatcher.dispatch(w.data(), w.size(), DeeplinkOrigin::LocalSocket);
    dispatcher.executePending();
    dispatcher.onSessionEnded();
    if (dispatcher.hasPending()) abort();
    return 0;
}
