#pragma once

// What the client reads of its command line before it starts anything: the
// first option that neither the client nor Qt takes. Deep links and
// "source=" words are not options. Pure; any thread.

#include <optional>
#include <string>

namespace client_app {

std::optional<std::string> firstUnknownClientOption(int argc, const char* const* argv);

}  // namespace client_app
