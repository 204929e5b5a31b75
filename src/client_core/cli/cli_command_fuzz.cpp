// "cmd:" lines as the running client receives them from the command-line
// tool, through the command table into the presenter.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client_core/cli/cli_command_dispatch.h"
#include "client_core/cli/cli_presenter.h"
#include "client_core/cli/cli_test_fakes.h"

using namespace client_core::cli;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testing::RecordingCliView view;
    auto owned = std::make_unique<testing::FakeCliContext>();
    testing::FakeCliContext* context = owned.get();
    context->devices = {testing::device("w1", 1), testing::device("m1", 4, L"Mac", true, true)};
    CliPresenter presenter(view, std::move(owned));
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    dispatchCliCommand(&presenter, view, 1, line);
    dispatchCliCommand(&presenter, view, 2, std::string("cmd:") + std::string(line));
    context->assist->publish(CliAssistSettings{true, "id", "code", "", 0, 0, 0});
    context->advance(20000);
    for (const auto& waiter : context->userInfoWaiters) waiter(CliUserInfoReply{200, 0, "u", std::string(line), 1});
    if (view.responses.size() > 2) __builtin_trap();  // one answer per request at most
    return 0;
}
