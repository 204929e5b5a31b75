#include "platform/process_self.h"

#include <fstream>
#include <sstream>
#include <string>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <vector>

namespace platform {

std::filesystem::path executablePath() {
    constexpr std::size_t kLimit = 1024 * 1024;
    for (std::size_t size = 256; size <= kLimit; size *= 2) {
        std::vector<char> buffer(size);
        ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return {};
        if (static_cast<std::size_t>(length) < buffer.size())
            return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(length)));
    }
    return {};
}

std::filesystem::path executableDirectory() {
    std::filesystem::path path = executablePath();
    return path.empty() ? std::filesystem::path() : path.parent_path();
}

std::uint64_t readOwnProcessStat() {
    std::ifstream file("/proc/self/stat");
    std::string line;
    if (!file || !std::getline(file, line)) return 0;
    // The command name may hold ")" and blanks; the fields follow the last ")".
    std::size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 1));
    std::string skipped;
    for (int i = 0; i < 19; ++i)
        if (!(fields >> skipped)) return 0;
    long long startTicks = 0;
    if (!(fields >> startTicks) || startTicks < 0) return 0;
    long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (ticksPerSecond <= 0) return 0;
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return 0;
    long long age = static_cast<long long>(info.uptime) - startTicks / ticksPerSecond;
    return age < 0 ? 0 : static_cast<std::uint64_t>(age);
}

}  // namespace platform
