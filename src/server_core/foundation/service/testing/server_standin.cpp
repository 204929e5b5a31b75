// Test stand-in for orvo_server beside orvo_service: reports its working
// directory, what descriptor 3 is and its environment to
// "<own dir>/server-report-<pid>", then behaves as "<own dir>/standin-mode"
// says: "run" (default: leave when the stop eventfd fires), "ignore" (never
// leave) or "exit <code>" (leave at once with that code).
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

extern char** environ;

int main() {
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe").parent_path();
    {
        std::ofstream report(self / ("server-report-" + std::to_string(getpid()) + ".tmp"));
        report << "cwd=" << std::filesystem::current_path().string() << "\n";
        std::ifstream info("/proc/self/fdinfo/3");
        std::string line;
        bool eventfd = false;
        while (std::getline(info, line)) eventfd = eventfd || line.rfind("eventfd-count:", 0) == 0;
        report << "fd3_eventfd=" << (eventfd ? 1 : 0) << "\n";
        for (char** entry = environ; *entry; ++entry) report << "env:" << *entry << "\n";
    }
    std::filesystem::rename(self / ("server-report-" + std::to_string(getpid()) + ".tmp"),
                            self / ("server-report-" + std::to_string(getpid())));
    std::string mode = "run";
    int code = 0;
    std::ifstream modeFile(self / "standin-mode");
    modeFile >> mode >> code;
    if (mode == "exit") return code;
    pollfd stop{3, POLLIN, 0};
    for (;;) {
        if (poll(&stop, 1, -1) > 0 && mode == "run") return 0;
        if (mode == "ignore") pause();
    }
}
