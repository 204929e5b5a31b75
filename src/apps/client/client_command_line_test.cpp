#include "apps/client/client_command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace client_app {
namespace {

std::optional<std::string> unknownIn(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "orvo");
    return firstUnknownClientOption(static_cast<int>(arguments.size()), arguments.data());
}

TEST(ClientCommandLineTest, TheClientsAndQtsOptionsPassAndAnyOtherIsNamed) {
    struct Case {
        std::vector<const char*> arguments;
        std::optional<std::string> unknown;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{"--auto-run", "-w", "--source", "--bogus"}, std::nullopt},  // --source's value is not an option
        {{"-a", "--source=menu", "source=desktop"}, std::nullopt},
        {{"orvo://connect?device=1", "-platform", "xcb", "--style=Fusion", "-reverse"}, std::nullopt},
        // Qt's X11 aliases of -qwindowtitle and -qwindowicon, each with its value.
        {{"-title", "Remote", "-icon", "orvo.png", "--icon=orvo.png"}, std::nullopt},
        {{"--auto-run", "--bogus"}, "--bogus"},
        {{"-x"}, "-x"},
        {{"--write-log=1"}, "--write-log=1"},  // a flag takes no value
        {{"-", "--"}, "--"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unknownIn(c.arguments), c.unknown) << (c.arguments.empty() ? "" : c.arguments.back());
    }
}

}  // namespace
}  // namespace client_app
