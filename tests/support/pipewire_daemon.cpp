/*
 * Runs a private PipeWire server with WirePlumber beside it in a folder of its own, and looks into
 * it with the command-line tools. The constructor brings up the bus, the folders, pipewire and
 * wireplumber in that order and waits for each daemon before going on; ok_ is set only at the end.
 * Every program started here gets clientOptions(), whose runtime folder leads daemons and tools to
 * the same socket.
 */
#include "tests/support/pipewire_daemon.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstdio>
#include <sstream>

#include "tests/support/wait_for.h"

namespace orvo_test {

namespace {
// Holds for each wait on its own, so a start that waits twice may take up to about twice this
// long.
constexpr auto kStartLimit = std::chrono::seconds(10);
}

PipeWireDaemon::PipeWireDaemon() : PipeWireDaemon(std::nullopt) {}

PipeWireDaemon::PipeWireDaemon(std::optional<uid_t> user) : user_(user) {
    if (!bus_.ok()) {
        error_ = "session bus: " + bus_.error();
        return;
    }
    runtimeDir_ = dir_.path() / "runtime";
    std::filesystem::create_directories(runtimeDir_);
    std::filesystem::create_directories(dir_.path() / "home");
    chmod(runtimeDir_.c_str(), 0700);
    if (user_) {
        // The user has to pass through the outer folder to reach the two that are handed over
        // below.
        chmod(dir_.path().c_str(), 0755);
        for (const auto& owned : {runtimeDir_, dir_.path() / "home"}) {
            // A group of -1 leaves the group as it is.
            if (chown(owned.c_str(), *user_, static_cast<gid_t>(-1)) != 0) {
                error_ = "cannot hand the daemon's folders to the user";
                return;
            }
        }
    }
    pipewire_ = std::make_unique<BackgroundProcess>(asUser("pipewire"), clientOptions());
    // The socket file is the sign that pipewire is up; wireplumber needs it to connect.
    if (!waitFor([&] { return std::filesystem::exists(runtimeDir_ / "pipewire-0"); }, kStartLimit)) {
        error_ = "pipewire did not start (is the pipewire package installed?)";
        return;
    }
    wireplumber_ = std::make_unique<BackgroundProcess>(asUser("wireplumber"), clientOptions());
    // WirePlumber counts as up once the server lists it as a client. Each try runs a pw-cli
    // process, with 50 ms between tries.
    if (!waitFor([&] { return listed("Client", "\"WirePlumber\""); }, kStartLimit, std::chrono::milliseconds(50))) {
        error_ = "wireplumber did not connect to pipewire";
        return;
    }
    ok_ = true;
}

PipeWireDaemon::~PipeWireDaemon() {
    // WirePlumber is a client of pipewire, so it ends first.
    wireplumber_.reset();
    pipewire_.reset();
}

// The user's number serves as the group too, and the caller's supplementary groups are dropped:
// user 1000 gives setpriv --reuid=1000 --regid=1000 --clear-groups pipewire. Without a user the
// program runs as the caller.
std::vector<std::string> PipeWireDaemon::asUser(const char* program) const {
    if (!user_) return {program};
    const std::string id = std::to_string(*user_);
    return {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", program};
}

ProcessOptions PipeWireDaemon::clientOptions() const {
    ProcessOptions options;
    const auto home = dir_.path() / "home";
    options.environment["XDG_RUNTIME_DIR"] = runtimeDir_.string();
    options.environment["HOME"] = home.string();
    options.environment["XDG_CONFIG_HOME"] = (home / ".config").string();
    options.environment["XDG_STATE_HOME"] = (home / ".state").string();
    options.environment["DBUS_SESSION_BUS_ADDRESS"] = bus_.address();
    // An inherited PIPEWIRE_REMOTE would name another socket than the one in this runtime folder.
    options.environment["PIPEWIRE_REMOTE"] = std::nullopt;
    options.environment["DISPLAY"] = std::nullopt;
    options.timeout = std::chrono::milliseconds(10000);
    return options;
}

bool PipeWireDaemon::listed(const std::string& kind, const std::string& text) const {
    const ProcessResult result = runProcess({"pw-cli", "ls", kind}, clientOptions());
    // A plain search in the printed text: the quotes the constructor passes around WirePlumber
    // keep a longer name from matching.
    return result.exitCode == 0 && result.out.find(text) != std::string::npos;
}

std::string PipeWireDaemon::dump() const {
    const ProcessResult result = runProcess({"pw-dump"}, clientOptions());
    // An empty string means that pw-dump failed.
    return result.exitCode == 0 ? result.out : std::string();
}

bool PipeWireDaemon::destroy(std::uint32_t id) const {
    return runProcess({"pw-cli", "destroy", std::to_string(id)}, clientOptions()).exitCode == 0;
}

int PipeWireDaemon::connect() const {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (runtimeDir_ / "pipewire-0").string();
    // One byte must remain for the closing zero, which copy() does not write; it comes from the
    // zeroed address. With Linux's 108 bytes the longest path is 107. The descriptor returned at
    // the end is the caller's to close.
    if (path.size() >= sizeof(address.sun_path)) {
        close(fd);
        return -1;
    }
    path.copy(address.sun_path, path.size());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::uint32_t PipeWireDaemon::nodeId(const std::string& name) const {
    // `pw-cli ls Node` prints "id N, type ..." and then the node's properties.
    const ProcessResult result = runProcess({"pw-cli", "ls", "Node"}, clientOptions());
    std::istringstream lines(result.out);
    std::string line;
    std::uint32_t id = 0;
    while (std::getline(lines, line)) {
        unsigned value = 0;
        // Only a node's first line matches and changes id; its property lines leave it alone.
        // After "id 42, type ..." a matching node.name further down therefore returns 42.
        if (std::sscanf(line.c_str(), " id %u,", &value) == 1) id = value;
        if (line.find("node.name = \"" + name + "\"") != std::string::npos) return id;
    }
    // 0 stands for no such node; PipeWire gives that id to its core object.
    return 0;
}

PipeWireDaemon::VideoSource PipeWireDaemon::startVideoSource(const std::string& name, std::uint32_t rgb, int width,
                                                             int height) const {
    char colour[16];
    // The mask drops anything above 24 bits and the leading ff makes the colour opaque: 0x00ff00
    // becomes 0xff00ff00.
    std::snprintf(colour, sizeof(colour), "0xff%06x", rgb & 0xffffffu);
    VideoSource source;
    source.process = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{"gst-launch-1.0", "-q", "videotestsrc", "pattern=solid-color",
                                 std::string("foreground-color=") + colour, "!",
                                 "video/x-raw,format=BGRx,width=" + std::to_string(width) +
                                     ",height=" + std::to_string(height) + ",framerate=30/1",
                                 "!", "pipewiresink", "mode=provide", "stream-properties=props,node.name=" + name},
        clientOptions());
    // The condition stores the id as it tests it. When the time runs out node is still 0, so the
    // caller has to check it.
    waitFor([&] { return (source.node = nodeId(name)) != 0; }, kStartLimit, std::chrono::milliseconds(50));
    return source;
}

}  // namespace orvo_test
