/*
 * Starts a private session bus and, on it, a mock process that plays the compositor for the test
 * user, then steers that process through its control interface. The constructor goes step by step:
 * a step that fails sets error_ and leaves mock_ null, which is what ok() reads. State, switches
 * and socket paths go in once as a JSON object at the start; later changes and the journal travel
 * as D-Bus calls through bus_, and the answers are picked out of gdbus text.
 */
#include "tests/support/mutter_mock.h"

#include <unistd.h>
#include <chrono>
#include <cstdlib>

#include "tests/support/test_user.h"
#include "tests/support/wait_for.h"

namespace orvo_test {
namespace {

// Escapes the quote and the backslash only, so the text must hold no control characters: a"b
// becomes "a\"b".
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The strings of a gdbus "(['a', 'b'],)" answer.
std::vector<std::string> quotedStrings(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    // Each round takes what lies between two single quotes and goes on behind the second, so the
    // example above gives a, then b. Text without quotes gives an empty list, and a quote without
    // a partner ends the search.
    while ((at = text.find('\'', at)) != std::string::npos) {
        const std::size_t end = text.find('\'', at + 1);
        if (end == std::string::npos) break;
        out.push_back(text.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return out;
}

}  // namespace

MutterMock::MutterMock(const MutterMockOptions& options) {
    if (::geteuid() != 0) {
        error_ = "the compositor stand-in runs as a test user: root only";
        return;
    }
    const auto uid = ensureTestUser();
    if (!uid) {
        error_ = "no test user";
        return;
    }
    uid_ = *uid;
    runtime_ = options.runtimeDirectory.empty() ? ensureUserRuntimeDirectory(uid_) : options.runtimeDirectory;
    DbusDaemonOptions busOptions;
    busOptions.user = uid_;
    busOptions.socketPath = options.busSocketPath;
    bus_ = std::make_unique<DbusDaemon>(DbusDaemon::Kind::Session, busOptions);
    if (!bus_->ok()) {
        error_ = bus_->error();
        return;
    }
    std::string parameters = "{";
    if (options.waylandSocket) {
        // Binding a Unix socket fails on a path that exists, so a file left there under the same
        // pid has to go first.
        std::filesystem::remove(runtime_ / waylandDisplay());
        parameters += "\"wayland_socket\": " + jsonString((runtime_ / waylandDisplay()).string()) + ", ";
    }
    if (options.pipewireSocket) {
        std::filesystem::remove(runtime_ / pipewireRemote());
        parameters += "\"pipewire_socket\": " + jsonString((runtime_ / pipewireRemote()).string()) + ", ";
    }
    // Both JSON texts are pasted in as they are, so each must be a complete JSON value.
    if (!options.stateJson.empty()) parameters += "\"state\": " + options.stateJson + ", ";
    if (!options.switchesJson.empty()) parameters += "\"switches\": " + options.switchesJson + ", ";
    if (options.busAsRoot) parameters += "\"become_uid\": " + std::to_string(uid_) + ", ";
    // Every part above ends in a comma, which JSON does not allow before the closing brace; this
    // filler key takes that place. Without any part the result is {"_": 0}.
    parameters += "\"_\": 0}";
    ProcessOptions process;
    process.environment = options.environment;
    // Set after the caller's variables are copied, so the runtime folder wins over an
    // XDG_RUNTIME_DIR among them.
    process.environment["XDG_RUNTIME_DIR"] = runtime_.string();
    // With busAsRoot the default options name no user, and become_uid above tells the mock whom to
    // become once it has joined.
    mock_ = bus_->startMock({"--logfile", "/dev/null", "--template",
                             std::string(ORVO_TEST_SUPPORT_DIR) + "/mutter_mock.py", "--parameters", parameters},
                            "org.gnome.Mutter.DisplayConfig", options.busAsRoot ? DbusDaemonOptions{} : busOptions,
                            process);
    if (!mock_) {
        error_ = "the compositor stand-in did not come up";
        return;
    }
    // The main name is owned before the template has run: its sockets, its
    // other names and its objects come later. The control interface is the
    // last thing the template adds, and the mock serves no call before it has
    // finished, so an answer from it means the whole stand-in is ready.
    if (!waitFor([this] { return control("Journal").exitCode == 0; }, std::chrono::seconds(20),
                 std::chrono::milliseconds(30))) {
        // Dropping the process makes ok() false, so a half-started mock is not taken for a ready
        // one.
        mock_.reset();
        error_ = "the compositor stand-in did not finish starting";
    }
}

MutterMock::~MutterMock() {
    while (!exported_.empty()) exported_.pop_back();
    // The variables went back last first, so that one exported twice ends at its earliest value.
    // Now the mock goes before the bus it is connected to.
    mock_.reset();
    bus_.reset();
    // The overload with an error code does not throw, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove(runtime_ / waylandDisplay(), ignored);
    std::filesystem::remove(runtime_ / pipewireRemote(), ignored);
}

// Needs a live bus_: not to be called after a failed start or after stopBus().
void MutterMock::exportSession() const {
    const std::pair<const char*, std::string> values[] = {{"XDG_SESSION_TYPE", "wayland"},
                                                          {"XDG_RUNTIME_DIR", runtime_.string()},
                                                          {"WAYLAND_DISPLAY", waylandDisplay()},
                                                          {"PIPEWIRE_REMOTE", pipewireRemote()}};
    for (const auto& [name, value] : values) exported_.push_back(std::make_unique<ScopedEnvironment>(name, value));
    bus_->exportAddress();
}

ProcessResult MutterMock::control(const std::string& method, const std::vector<std::string>& arguments) const {
    return bus_->call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                      "org.orvo.MutterMock." + method, arguments);
}

// The exit code is not looked at: an answer without quoted strings reads as an empty journal.
std::vector<std::string> MutterMock::journal() const { return quotedStrings(control("Journal").out); }

void MutterMock::clearJournal() const { control("ClearJournal"); }

bool MutterMock::setSwitch(const std::string& name, const std::string& value) const {
    return control("SetSwitch", {name, value}).exitCode == 0;
}

bool MutterMock::setState(const std::string& json) const { return control("SetState", {json}).exitCode == 0; }

std::vector<std::string> journalLines(const std::vector<std::string>& journal, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& line : journal) {
        // rfind() from position 0 can match only at the start of the line; an empty prefix keeps
        // every line.
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
}

}  // namespace orvo_test
