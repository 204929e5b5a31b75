// Feeds arbitrary controller data to the terminal manager, as it arrives on
// the terminal stream: raw bytes, "TERM" frames of any type, session and
// payload, and rename requests with any name. No desktop user is logged on,
// so opens end without starting programs.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "server_core/business/terminal/terminal_manager.h"
#include "server_core/business/terminal/terminal_test_fakes.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "shared/protocols/qz_pb/rpc_main.pb.h"

namespace {

using namespace host::business::terminal;

// Turns each fuzz input into one message and hands it to a terminal manager over test fakes. The
// first byte picks the shape: raw bytes, a frame or a rename request. The manager is built on the
// first input and kept for the process, so state one input leaves behind meets the next.
constexpr uint32_t kController = 7;

// The manager comes last so that it is destroyed first: the context holds plain pointers to the
// runtime and the connection.
struct World {
    testing::TestRuntime runtime;
    testing::RecordingConnection connection{kController};
    testing::ScriptedUnlockService unlock;
    foundation::BusinessContext context;
    std::unique_ptr<TerminalManager> manager;

    World() {
        context.runtime = &runtime;
        context.connection = &connection;
        TerminalManager::Options options;
        options.settings.muxExecutable = "/nonexistent/tmux";
        options.desktopUser = [] { return std::optional<DesktopUserTarget>(); };
        options.verifyCredential = [](uint32_t, const std::string&, std::string& error) {
            error = "password_error";
            return false;
        };
        manager = std::make_unique<TerminalManager>(context, unlock, options);
    }
};

World& world() {
    static World instance;
    return instance;
}

// Byte 0 is the type, bytes 1 to 4 the session id in host byte order, the rest the payload: 01 05
// 00 00 00 61 gives type 1, session 5 (little-endian), payload "a".
std::string asFrame(const std::string& bytes) {
    shared::terminal::Frame frame;
    frame.type = bytes.empty() ? 0 : static_cast<uint8_t>(bytes[0]);
    if (bytes.size() >= 5) std::memcpy(&frame.session_id, bytes.data() + 1, 4);
    frame.payload = bytes.size() > 5 ? bytes.substr(5) : std::string();
    std::string encoded;
    shared::terminal::encodeFrame(frame, encoded);
    return encoded;
}

std::string asRename(const std::string& bytes) {
    qz_pb::Message message;
    qz_pb::RpcRequest* request = message.mutable_rpc_request();
    // The signed cast makes negative ids reachable: 0xFB becomes -5, which gets no answer.
    request->mutable_request_header()->set_request_id(bytes.empty() ? 0 : static_cast<int8_t>(bytes[0]));
    uint32_t sessionId = 0;
    if (bytes.size() >= 5) std::memcpy(&sessionId, bytes.data() + 1, 4);
    request->mutable_terminal_rename_session_req()->set_session_id(sessionId);
    request->mutable_terminal_rename_session_req()->set_name(bytes.size() > 5 ? bytes.substr(5) : std::string());
    return message.SerializeAsString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Inputs 200, 400 and so on run the loop for 20 ms, about 0.1 ms an input on average.
    static int inputs = 0;
    World& w = world();
    const std::string rest = size > 1 ? std::string(reinterpret_cast<const char*>(data) + 1, size - 1) : std::string();
    std::string message;
    // 'T' is 84, divisible by 3, so raw input, which keeps its first byte, can itself begin with
    // "TERM".
    switch (size == 0 ? 0 : data[0] % 3) {
        case 0:
            message.assign(reinterpret_cast<const char*>(data), size);
            break;
        case 1:
            message = asFrame(rest);
            break;
        default:
            message = asRename(rest);
            break;
    }
    w.manager->handleTerminalChannelData(kController, message.size(), reinterpret_cast<const uint8_t*>(message.data()));
    // Completions posted by pool work run now and then.
    if (++inputs % 200 == 0) w.runtime.runUntil([] { return false; }, std::chrono::milliseconds(20));
    return 0;
}
