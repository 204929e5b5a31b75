// What reaches the controller's port mapping from outside: SYN_ACK payloads,
// frames of any type, rule and stream for a running rule, and the device's
// rule file. Nothing may crash; the tunnel keeps serving its listener.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "client_core/port_mapping/model/port_mapping_payload.h"
#include "client_core/port_mapping/model/port_mapping_rules.h"
#include "client_core/port_mapping/model/port_mapping_tunnel.h"
#include "shared/protocols/qz_pb/main.pb.h"

namespace {

namespace fs = std::filesystem;

// The directory is made once, on the first call, and each later input reuses it. /dev/shm is
// preferred because it is memory-backed on Linux.
fs::path root() {
    static const fs::path made = [] {
        const fs::path base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
        std::string pattern = (base / "orvo-pm-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        // The atexit handler takes no captures, so it needs a static to read the path from. The
        // static is built before the handler is registered and therefore outlives it.
        static const std::string removeAtExit = pattern;
        std::atexit([] { fs::remove_all(removeAtExit); });
        fs::create_directories(fs::path(pattern) / "port_mapping");
        return fs::path(pattern);
    }();
    return made;
}

// One tunnel serves all inputs, so rule and stream state carries over from one to the next. It is
// never deleted, and its sender accepts and discards what it is given.
port_mapping::PortMappingTunnel& tunnel() {
    static port_mapping::PortMappingTunnel* made = [] {
        auto* created = new port_mapping::PortMappingTunnel(
            [](std::uint64_t, std::uint64_t, int, std::string_view) { return true; });
        created->applyRules({{1, "127.0.0.1", 9, 0, true}, {2, "::1", 9, 0, true}});
        return created;
    }();
    return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    port_mapping::SynAck answer;
    std::string failure;
    port_mapping::parseSynAckPayload(bytes, answer, failure);

    qz_pb::Message message;
    if (message.ParseFromString(bytes)) tunnel().onMessage(message);
    if (size >= 3) {
        qz_pb::Message frame;
        auto* f = frame.mutable_port_mapping_frame();
        // The modulo keeps ids close to the two applied rules, 1 and 2, with 0 matching neither.
        // Bytes 4, 7, 8, 'A' give rule 1, stream 3, type 2 and payload "A"; exactly three bytes
        // give an empty payload.
        f->set_rule_id(data[0] % 3);
        f->set_stream_id(data[1] % 4);
        f->set_type(static_cast<qz_pb::PortMappingFrame::FrameType>(data[2] % 6));
        f->set_payload(bytes.substr(3));
        tunnel().onMessage(frame);
    }

    // The temporary stream closes at the end of its statement, so the bytes are written before
    // load reads.
    const fs::path file = root() / "port_mapping" / "rule_fuzz.ini";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    port_mapping::PortMappingRuleFile rules(root(), "fuzz");
    for (const auto& rule : rules.load()) {
        (void)port_mapping::makeRuleDefinition(rule);
        (void)port_mapping::canonicalTargetHost(rule.targetHost);
    }
    return 0;
}
