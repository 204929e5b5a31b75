/*
 * Drives WolModule through its public hooks and checks what reaches the GUI, the log and a
 * scripted backend. Most tests build a Harness, which joins a worker runtime to a recording IPC
 * sender, then send commands or pushes, let the io runner settle or poll with a time limit, and
 * compare what was recorded. Tests that need real adapters or sockets enter a network namespace
 * and skip themselves without root. WolLanReportTest adds a recording backend and adapter facts
 * written to a temporary directory, so a LAN report can be followed from the sysfs file to the
 * request body.
 */
#include "server_core/business/wol/wol_module.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/system_info.h"
#include "platform/tcp_socket.h"
#include "server_core/business/testing/worker_runtime.h"
#include "server_core/foundation/i_ipc_sender.h"
#include "server_core/foundation/i_runtime_context.h"
#include "server_core/support/wol/test_http_request_head.h"
#include "server_core/support/wol/test_network_namespace.h"
#include "server_core/support/wol/wake_on_lan_linux.h"
#include "server_core/support/wol/wake_on_lan_packet.h"
#include "shared/business/business_api/zrb_request_test_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "utils/log/log_test_util.h"

namespace host::business::wol {
namespace {

// Keeps the module's notices in the order they arrive. They are sent from other threads while the
// test thread reads, so both sides take the mutex. It is not recursive: holding it while calling
// commands() or while waiting for the module would block.
class RecordingIpc final : public foundation::IIpcSender {
public:
    bool send(const foundation::IpcMessage& message) override {
        std::lock_guard lock(mutex);
        sent.push_back(message);
        return true;
    }
    bool isClientConnected() const override { return true; }
    bool isClientUiReady() const override { return true; }
    std::vector<int32_t> commands() {
        std::lock_guard lock(mutex);
        std::vector<int32_t> result;
        for (const auto& m : sent) result.push_back(m.cmd);
        return result;
    }
    std::mutex mutex;
    std::vector<foundation::IpcMessage> sent;
};

// Computed here on its own instead of borrowing the module's function, so a change of the module's
// hash fails the comparison in GuiCommands.
uint32_t fnv(std::string_view text) {
    uint32_t hash = 2166136261u;
    for (char c : text) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    return hash;
}

// Member order matters: destruction runs in reverse, so the module goes first and shuts out late
// tasks while context, ipc and runtime still exist. The constructor only wires the context;
// initialize is left to each test, which lets GuiCommands try a command before it.
struct Harness {
    Harness() {
        context.runtime = &runtime;
        context.ipcSender = &ipc;
    }
    bool push(const std::string& text) {
        // With exceptions off, bad text yields a value that is no object, so the type name falls
        // back to empty and the raw text still reaches the module, which has to refuse it by
        // itself.
        const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
        const std::string type = root.is_object() && root.contains("type") && root["type"].is_string()
                                     ? root["type"].get<std::string>()
                                     : std::string();
        foundation::PushMessage message{fnv(type), text, true};
        return module.onPushMessage(message);
    }
    host::business::testing::WorkerRuntime runtime;
    RecordingIpc ipc;
    foundation::BusinessContext context;
    WolModule module;
};

// One module lives through the whole test, so `sent` is cleared before the steps whose messages
// are examined.
TEST(WolModuleTest, GuiCommands) {
    Harness h;
    EXPECT_FALSE(h.module.onIpcMessage({27, 0, "{}", false})) << "before initialize";
    h.module.initialize(h.context);
    EXPECT_EQ(h.module.pushMessageTypes()[0], static_cast<int32_t>(fnv("wake_on_lan")));

    EXPECT_TRUE(h.module.onIpcMessage({27, 0, "{}", false}));
    // The command only posts a task; the notice exists once the io runner has worked through it.
    host::business::testing::WorkerRuntime::settle(*h.runtime.io);
    EXPECT_EQ(h.ipc.commands(), std::vector<int32_t>{24}) << "capability only, no switch";
    nlohmann::json capability = nlohmann::json::parse(h.ipc.sent[0].payload);
    EXPECT_EQ(capability["motherboard_wol"], true);
    // Whether the card can wake depends on the machine that runs the test, so only the kind of the
    // value is checked. motherboard_wol is true above because no board list has been read yet.
    EXPECT_TRUE(capability["networkcard_wol"].is_boolean());

    h.ipc.sent.clear();
    EXPECT_FALSE(h.module.onIpcMessage({23, 0, "{}", false})) << "no req_id";
    host::business::testing::WorkerRuntime::settle(*h.runtime.io);
    EXPECT_EQ(h.ipc.commands(), std::vector<int32_t>{24}) << "the capability goes out anyway";

    // A settings check: the request id as text, the readiness record sent with it.
    for (const auto& [payload, requestId] : {std::pair{R"({"req_id":7})", "7"}, std::pair{R"({"req_id":"r-1"})", "r-1"},
                                             std::pair{R"({"req_id":true})", "true"}}) {
        h.ipc.sent.clear();
        EXPECT_TRUE(h.module.onIpcMessage({23, 0, payload, false})) << payload;
        // Settling the io runner once may not be enough: the check ends in the router lookup's
        // callback, which can come after the task that started it. The condition is therefore
        // polled, for up to 10 seconds.
        ASSERT_TRUE(orvo_test::waitFor(
            [&] {
                host::business::testing::WorkerRuntime::settle(*h.runtime.io);
                const auto commands = h.ipc.commands();
                return std::find(commands.begin(), commands.end(), 21) != commands.end();
            },
            std::chrono::seconds(10)));
        std::lock_guard lock(h.ipc.mutex);
        for (const auto& message : h.ipc.sent) {
            // Command 23 also sends the capability notice 24, which is passed over here.
            if (message.cmd != 21) continue;
            const nlohmann::json setting = nlohmann::json::parse(message.payload);
            EXPECT_EQ(setting["req_id"], requestId);
            EXPECT_EQ(setting["allow_s5_wake_on_lan"], true);
            // Pinning the number of fields makes an added or dropped member of the record fail
            // here even when the two values above are right.
            EXPECT_EQ(setting.size(), 13u);
        }
    }
    // Switching wake-on-LAN on answers with the settings as they are then,
    // under the asking id. No adapter here: nothing of the machine changes.
    {
        orvo_test::TempDir noAdapters{"orvo-wol-none-"};
        // Neither path exists in the fresh directory, so the lookup finds no adapter and no route.
        host::setAdapterFactRootsForTesting(
            {(noAdapters.path() / "net").string(), (noAdapters.path() / "route").string()});
        // A failing ASSERT leaves the test at once, so a destructor puts the roots back. Being
        // declared after noAdapters, it runs before the directory is removed.
        struct Restore {
            ~Restore() { host::setAdapterFactRootsForTesting({}); }
        } restore;
        h.ipc.sent.clear();
        EXPECT_TRUE(h.module.onIpcMessage({24, 0, R"({"req_id":"e-1"})", false}));
        ASSERT_TRUE(orvo_test::waitFor(
            [&] {
                host::business::testing::WorkerRuntime::settle(*h.runtime.io);
                const auto commands = h.ipc.commands();
                return std::find(commands.begin(), commands.end(), 21) != commands.end();
            },
            std::chrono::seconds(10)));
        std::lock_guard lock(h.ipc.mutex);
        for (const auto& message : h.ipc.sent) {
            if (message.cmd == 21) {
                EXPECT_EQ(nlohmann::json::parse(message.payload)["req_id"], "e-1");
            }
        }
    }
    // null counts as missing, and an array or object is neither text, number nor boolean, so
    // neither command starts a check.
    for (const char* unreadable : {R"({"req_id":null})", R"({"req_id":[7]})", R"({"req_id":{}})"}) {
        EXPECT_FALSE(h.module.onIpcMessage({23, 0, unreadable, false})) << unreadable;
        EXPECT_FALSE(h.module.onIpcMessage({24, 0, unreadable, false})) << unreadable;
    }

    // Command 28 leaves no trace but its log line, which is written before the call returns, so
    // nothing has to be waited for.
    orvo_test::StderrCapture capture;
    EXPECT_TRUE(h.module.onIpcMessage({28, 0, R"({"type":3})", false}));
    EXPECT_TRUE(h.module.onIpcMessage({28, 0, R"({"type":true})", false}));
    // The strict reader takes only real integers: 1.5 and the text "3" are both refused, although
    // 3 itself passes above.
    EXPECT_FALSE(h.module.onIpcMessage({28, 0, R"({"type":1.5})", false}));
    EXPECT_FALSE(h.module.onIpcMessage({28, 0, R"({"type":"3"})", false}));
    EXPECT_FALSE(h.module.onIpcMessage({28, 0, R"({"type":null})", false}));
    EXPECT_FALSE(h.module.onIpcMessage({28, 0, R"({"type":"x"})", false}));
    EXPECT_FALSE(h.module.onIpcMessage({24, 0, "not json", false}));
    EXPECT_FALSE(h.module.onIpcMessage({99, 0, "{}", false}));
    const std::string logged = capture.finish();
    EXPECT_NE(logged.find("event_type: 3"), std::string::npos);
    // The " (@" after the value marks its end in the log line, so 13 could not pass for 1.
    EXPECT_NE(logged.find("event_type: 1 (@"), std::string::npos) << "true reads as 1";
    EXPECT_NE(logged.find("JSON field 'type' is missing or null"), std::string::npos);

    h.module.deinitialize();
    // The context is gone again, so a command that worked earlier in this test is refused.
    EXPECT_FALSE(h.module.onIpcMessage({27, 0, "{}", false}));
}

// The GUI asks for the settings again and again while a check runs: each
// check probes NetworkManager and the router, so the asks that came
// meanwhile share the next one, each answered with its own id; past 16
// waiting, asks are dropped.
TEST(WolModuleTest, SettingsAskedWhileACheckRunsShareTheNextCheck) {
    Harness h;
    h.module.initialize(h.context);
    std::promise<void> release;
    // Holds the io runner on this task, so the first ask's check is posted but cannot start, and
    // the outcome does not depend on timing. A shared_future can be copied, which keeps the lambda
    // copyable.
    h.runtime.io->postTask([held = release.get_future().share()] { held.wait(); });
    orvo_test::StderrCapture capture;
    for (int id = 1; id <= 40; ++id) {
        // Id 1 goes with the first check, 2 to 17 fill the 16 waiting places and 18 to 40 are
        // dropped. The command returns true for all of them, since a dropped ask is not a refused
        // command.
        EXPECT_TRUE(h.module.onIpcMessage({23, 0, R"({"req_id":)" + std::to_string(id) + "}", false}));
    }
    release.set_value();
    // A multiset keeps repeats, so an id answered twice would show in the comparison.
    const auto answered = [&] {
        std::multiset<std::string> ids;
        std::lock_guard lock(h.ipc.mutex);
        for (const auto& message : h.ipc.sent) {
            if (message.cmd == 21) ids.insert(nlohmann::json::parse(message.payload)["req_id"].get<std::string>());
        }
        return ids;
    };
    ASSERT_TRUE(orvo_test::waitFor([&] { return answered().size() >= 17; }, std::chrono::seconds(10)));
    // Settling once more after the 17th answer gives a surplus one the chance to arrive before the
    // exact comparison.
    host::business::testing::WorkerRuntime::settle(*h.runtime.io);
    std::multiset<std::string> expected;
    for (int id = 1; id <= 17; ++id) expected.insert(std::to_string(id));
    EXPECT_EQ(answered(), expected) << "the running check's ask and the 16 that waited, once each";
    const std::string log = capture.finish();
    size_t checks = 0;
    // Each such line stands for one round of probes. The 40 asks cost two: one for id 1 and one
    // shared by the 16 that waited.
    for (size_t at = log.find("wol_settings_check result=started"); at != std::string::npos;
         at = log.find("wol_settings_check result=started", at + 1)) {
        ++checks;
    }
    EXPECT_EQ(checks, 2u);
    h.module.deinitialize();
}

TEST(WolModuleTest, MalformedPushesAreRefusedWithoutThrowing) {
    Harness h;
    h.module.initialize(h.context);
    orvo_test::StderrCapture capture;
    EXPECT_FALSE(h.push("not json"));
    EXPECT_FALSE(h.push(R"({"data":{}})"));
    EXPECT_FALSE(h.push(R"({"type":{},"data":{}})"));
    EXPECT_FALSE(h.push(R"({"type":"wake_on_lan","data":[]})"));
    // A known type counts as handled even if its target is unusable, hence true. In the line
    // above, `data` is no object and is turned away before the type is compared, hence false.
    EXPECT_TRUE(h.push(R"({"type":"wake_on_lan","data":{"target_device":null}})"));
    EXPECT_FALSE(h.push(R"({"type":"transport_rpc","data":{"p":"other"}})"));
    // A router check is refused before any probe when a member does not read.
    for (const char* unreadable : {R"("need_response":"yes")", R"("need_response":2)", R"("need_response":-1)",
                                   R"("need_response":"true")", R"("need_response":[true])",
                                   R"("need_response":true,"call_id":{})", R"("need_response":0,"call_id":[1])"}) {
        // The entry is spliced in after "p". The first five fail on the flag itself; the last two
        // carry a readable flag and fail on call_id.
        EXPECT_FALSE(h.push(std::string(R"({"type":"transport_rpc","data":{"p":"check_router_wol",)") + unreadable +
                            "}}"))
            << unreadable;
    }
    // A boot duration of 0 or less says nothing; one shorter than the time
    // the machine has been up cannot be; a long one is reported.
    for (const char* duration : {"0", "-5", "1", "2000000000"}) {
        EXPECT_TRUE(h.push(std::string(R"({"type":"wake_on_lan_request","data":{"boot_duration":)") + duration + "}}"))
            << duration;
    }
    const std::string logged = capture.finish();
    EXPECT_NE(logged.find("invalid message, target device is null"), std::string::npos);
    EXPECT_NE(logged.find("JSON field 'need_response' cannot be converted to a boolean"), std::string::npos);
    EXPECT_NE(logged.find("boot_duration:0, tick_count:"), std::string::npos);
    EXPECT_NE(logged.find("system_boot_time, system_boot_time:"), std::string::npos);
    const std::string skipped = "wol_boot_timing result=skipped reason=invalid_duration";
    const std::size_t first = logged.find(skipped);
    ASSERT_NE(first, std::string::npos) << "a duration of 1 s";
    // The search resumes after the first hit and must find nothing, which shows that 0 and -5
    // never reached the uptime comparison.
    EXPECT_EQ(logged.find(skipped, first + 1), std::string::npos) << "only the 1 s duration is judged";
}

// Each member of the target device is read alone: one that is no text
// refuses the wake, numbers read as their text. The mac "zz" builds no
// packet, so nothing leaves the machine.
TEST(WolModuleTest, WakeTargetMembersAreEachReadAlone) {
    Harness h;
    h.module.initialize(h.context);
    // `target` is the inside of the target_device object and `logged` a piece of the line it must
    // produce. The first three rows give one member the wrong kind each. The others are readable,
    // and the flag in the log is 1 only if MAC, address and mask are non-empty and a broadcast
    // address came out of them.
    struct Case {
        const char* target;
        const char* logged;
    } cases[] = {
        {R"("mac":{},"inner_ip":"10.1.2.3","subnet_mask":"255.255.255.0")",
         "wake_on_lan parse result=failed reason=JSON field 'mac' is not a string"},
        {R"("mac":"zz","inner_ip":[1],"subnet_mask":"255.255.255.0")",
         "wake_on_lan parse result=failed reason=JSON field 'inner_ip' is not a string"},
        {R"("mac":"zz","inner_ip":"10.1.2.3","subnet_mask":{})",
         "wake_on_lan parse result=failed reason=JSON field 'subnet_mask' is not a string"},
        {R"("mac":"zz","inner_ip":"10.1.2.3","subnet_mask":"255.255.255.0")", "network_fields_present=1"},
        {R"("mac":5,"inner_ip":"10.1.2.3","subnet_mask":"255.255.255.0")", "network_fields_present=1"},
        {R"("mac":true,"inner_ip":"10.1.2.3","subnet_mask":"255.255.255.0")", "network_fields_present=1"},
        {R"("mac":null,"inner_ip":"10.1.2.3","subnet_mask":"255.255.255.0")", "network_fields_present=0"},
        {R"("mac":"zz","subnet_mask":"255.255.255.0")", "network_fields_present=0"},
        {R"("mac":"zz","inner_ip":"10.1.2.3")", "network_fields_present=0"},
        {R"("mac":"zz","inner_ip":"10.1.2.3","subnet_mask":"")", "network_fields_present=0"},
    };
    for (const Case& c : cases) {
        orvo_test::StderrCapture capture;
        EXPECT_TRUE(h.push(std::string(R"({"type":"wake_on_lan","data":{"target_device":{)") + c.target + "}}}"));
        const std::string logged = capture.finish();
        EXPECT_NE(logged.find(c.logged), std::string::npos) << c.target << "\n" << logged;
        // Both sides must agree: a failure line appears exactly when the row expects one, so a
        // readable row cannot pass with a refusal logged beside it.
        EXPECT_EQ(logged.find("wake_on_lan parse result=failed") == std::string::npos,
                  std::string_view(c.logged).find("failed") == std::string_view::npos)
            << c.target;
    }
}

// The push's type and data, and the boot duration's kinds.
TEST(WolModuleTest, PushTypesAndBootDurationKinds) {
    Harness h;
    h.module.initialize(h.context);
    // `handled` is what onPushMessage returns. A boot_duration of the wrong kind still gives true,
    // because the type was known and the refusal shows only in the log. A type of 5 reads as the
    // text "5", which matches no branch, so it is false.
    struct Push {
        const char* text;
        bool handled;
        const char* logged;
    } pushes[] = {
        {R"({"type":null,"data":{}})", false, "JSON field 'type' is missing or null"},
        {R"({"type":[1],"data":{}})", false, "JSON field 'type' is not a string"},
        {R"({"type":5,"data":{}})", false, ""},
        {R"({"type":"wake_on_lan"})", false, ""},
        {R"({"type":"wake_on_lan_request","data":"x"})", false, ""},
        {R"({"type":"other","data":{}})", false, ""},
        {R"({"type":"transport_rpc","data":{}})", false, ""},
        {R"({"type":"transport_rpc","data":{"p":5}})", false, ""},
        {R"({"type":"transport_rpc","data":{"p":{}}})", false, ""},
        {R"({"type":"wake_on_lan_request","data":{"boot_duration":"5"}})", true,
         "wake_on_lan_request parse result=failed reason=JSON field 'boot_duration' is not an integer"},
        {R"({"type":"wake_on_lan_request","data":{"boot_duration":1.5}})", true,
         "JSON field 'boot_duration' is not an integer"},
        {R"({"type":"wake_on_lan_request","data":{"boot_duration":null}})", true, "boot_duration:0, tick_count:"},
        {R"({"type":"wake_on_lan_request","data":{}})", true, "boot_duration:0, tick_count:"},
        {R"({"type":"wake_on_lan_request","data":{"boot_duration":true}})", true,
         "wol_boot_timing result=skipped reason=invalid_duration"},
    };
    // Among the durations, null and a missing member both read as 0, while true reads as 1 and is
    // skipped for being no longer than the uptime.
    for (const Push& p : pushes) {
        orvo_test::StderrCapture capture;
        EXPECT_EQ(h.push(p.text), p.handled) << p.text;
        const std::string logged = capture.finish();
        EXPECT_NE(logged.find(p.logged), std::string::npos) << p.text << "\n" << logged;
    }
}

TEST(WolModuleTest, WakeOnLanPushSendsTheMagicPacket) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    Harness h;
    h.module.initialize(h.context);
    std::map<std::uint16_t, std::vector<std::string>> received;
    std::string logged;
    // The namespace has its own interfaces, so the broadcasts stay inside it. A non-empty result
    // means that it could not be used, and the test is skipped below.
    const std::string error = host::testing::runInNetworkNamespace([&] {
        std::map<std::uint16_t, platform::UdpSocket> listeners;
        for (std::uint16_t port : {7, 9}) {
            platform::UdpSocket socket(platform::SocketFamily::IPv4);
            // Bound before the push, since a UDP packet for a port without a listener is lost.
            ASSERT_TRUE(socket.bind("0.0.0.0", port));
            // The timeout is what ends the receive loop below; without it the last receive would
            // block once the packets are drained.
            socket.setReceiveTimeout(300);
            listeners.emplace(port, std::move(socket));
        }
        orvo_test::StderrCapture capture;
        EXPECT_TRUE(h.push(
            R"({"type":"wake_on_lan","data":{"target_device":{"mac":"AA:BB:CC:DD:EE:FF","inner_ip":"10.77.0.9","subnet_mask":"255.255.255.0"}}})"));
        for (auto& [port, socket] : listeners) {
            // A magic packet is 6 bytes of FF and 16 copies of the 6-byte MAC, 102 bytes in all,
            // so one buffer holds it whole.
            char buffer[256];
            int n;
            while ((n = socket.receive(buffer, sizeof(buffer))) > 0) received[port].emplace_back(buffer, n);
        }
        logged = capture.finish();
    });
    if (!error.empty()) GTEST_SKIP() << error;
    EXPECT_NE(logged.find("wol_device_info result=updated network_fields_present=1"), std::string::npos);
    for (std::uint16_t port : {7, 9}) {
        ASSERT_GE(received[port].size(), 2u) << "limited and directed broadcast, port " << port;
        // The expected packet is built from the MAC in lower case without colons, so this also
        // shows that the push's spelling AA:BB:CC:DD:EE:FF leads to the same bytes.
        for (const std::string& packet : received[port]) EXPECT_EQ(packet, host::buildMagicPacket("aabbccddeeff"));
    }
}

// A rebuilt guest is told the readiness and the switch; a login completed
// while nobody is logged in tells nothing.
TEST(WolModuleTest, LoginHooksSendTheReadinessAndTheSwitch) {
    Harness h;
    h.module.initialize(h.context);
    // Returns the notices that one hook causes. The first lock ends before the hook runs: send
    // needs the same mutex on the io thread, and settling with it held would never finish.
    const auto sentAfter = [&](auto hook) {
        {
            std::lock_guard lock(h.ipc.mutex);
            h.ipc.sent.clear();
        }
        hook();
        host::business::testing::WorkerRuntime::settle(*h.runtime.io);
        std::lock_guard lock(h.ipc.mutex);
        std::vector<std::pair<int32_t, nlohmann::json>> sent;
        for (const auto& m : h.ipc.sent) sent.emplace_back(m.cmd, nlohmann::json::parse(m.payload));
        return sent;
    };
    const nlohmann::json switchOff{{"switch", false}};
    EXPECT_TRUE(sentAfter([&] { h.module.onLoginCompleted(); }).empty()) << "not logged in";
    const auto guest = sentAfter([&] { h.module.onGuestRebuilt("d"); });
    ASSERT_EQ(guest.size(), 2u);
    // Both notices come from one io task, so their order is fixed. The switch still has its
    // starting value, as no backend reply has set it.
    EXPECT_EQ(guest[0].first, 24);
    EXPECT_EQ(guest[1], std::pair(25, switchOff));
    h.module.deinitialize();
}

// The LAN facts go to the backend only for a wired adapter with a MAC:
// without one no machine could be woken. The adapter is the namespace's
// veth0, its sysfs facts (MAC, carrier) written by the test.
class WolLanReportTest : public shared::business_api::testing::RequestTest {
protected:
    static constexpr char kLanPath[] = "/api/v1/device/wake_on_lan/info";

    void TearDown() override {
        // The roots are set through a free function and would outlast this test, pointing into a
        // directory that is about to be removed.
        host::setAdapterFactRootsForTesting({});
        RequestTest::TearDown();
    }
    // `gatewayHex` is the default route's gateway as /proc/net/route writes it.
    void describeVeth0(const std::string& mac, const std::string& gatewayHex = "") {
        const std::filesystem::path adapter = roots_.path() / "net" / "veth0";
        // In sysfs the "device" entry exists for adapters with hardware behind them. A veth has
        // none of its own, so the directory is made here to let it pass as a wired card.
        std::filesystem::create_directories(adapter / "device");
        std::ofstream(adapter / "address") << mac << "\n";
        // A carrier of 1 means that the link is up.
        std::ofstream(adapter / "carrier") << "1\n";
        // A default route has destination 00000000, and the address is written with its bytes
        // reversed: 0100007F is 127.0.0.1. Without a gateway argument the table holds only its
        // header, so there is no router to ask.
        std::ofstream(roots_.path() / "route")
            << "Iface\tDestination\tGateway\n"
            << (gatewayHex.empty() ? std::string() : "veth0\t00000000\t" + gatewayHex + "\n");
        host::setAdapterFactRootsForTesting({(roots_.path() / "net").string(), (roots_.path() / "route").string()});
    }
    // The backend records other requests too, such as the board list query that a login starts, so
    // the reports are picked out by path.
    std::vector<orvo_test::RecordedRequest> lanReports() {
        std::vector<orvo_test::RecordedRequest> found;
        for (const auto& request : orvo_test::recordedRequests(*backend_)) {
            if (request.path == kLanPath) found.push_back(request);
        }
        return found;
    }

    orvo_test::TempDir roots_{"orvo-wol-adapter-"};
    Harness h_;
};

// The router plugin's web server, answering every GET with `body`.
class RouterPlugin {
public:
    // The thread starts only after the port is bound and listening, so a connection made right
    // after construction is queued even if accept has not been reached. With the port taken, ok()
    // is false and the tests skip.
    explicit RouterPlugin(std::string body) : body_(std::move(body)) {
        ok_ = listener_.bind("127.0.0.1", 16363) && listener_.listen(4);
        if (ok_) thread_ = std::thread([this] { serve(); });
    }
    ~RouterPlugin() {
        // serve sits in a blocking accept, so the flag alone would not end it; the connection
        // below wakes it and the loop then sees the flag. Set the other way round, the thread
        // could serve the wake-up as a request and go back to waiting.
        stop_ = true;
        if (!thread_.joinable()) return;
        platform::TcpSocket wake(platform::SocketFamily::IPv4);
        wake.connect("127.0.0.1", 16363);
        thread_.join();
    }
    bool ok() const { return ok_; }

private:
    void serve() {
        while (!stop_) {
            platform::TcpSocket client = listener_.accept();
            if (stop_ || !client.isValid()) continue;
            host::testing::receiveRequestHead(client);  // any request gets the page
            // Content-Length has to match the body, as it tells the client where the page ends.
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) +
                                      "\r\nConnection: close\r\n\r\n" + body_;
            client.send(reply.data(), static_cast<int>(reply.size()));
        }
    }

    std::string body_;
    platform::TcpListener listener_{platform::SocketFamily::IPv4};
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The backend's list of boards that cannot wake: this machine's board on
// it, in any case, turns the GUI's motherboard readiness off.
TEST_F(WolLanReportTest, ABoardOnTheBackendsListTurnsTheMotherboardReadinessOff) {
    std::string board = platform::readDmiBoardName();
    // Capitals on the backend's side show that the comparison folds case. The cast is needed
    // because toupper is undefined for negative values, which a plain char can hold.
    for (char& c : board) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The 5 ahead of the board is an element of another kind; it must be passed over without
    // ending the search.
    const nlohmann::json configures{
        {"bios_black_list", {{"version", "v1"}, {"status", 0}, {"data", {{"model_close", {5, board}}}}}}};
    script({{"/api/v1/tool/configures_with_version", 200, 0, "ok", configures.dump()}});
    describeVeth0("");  // no MAC: no LAN report
    h_.module.initialize(h_.context);
    h_.module.onLoginStateChanged(true, "", "");
    EXPECT_TRUE(orvo_test::waitFor(
        [&] {
            std::lock_guard lock(h_.ipc.mutex);
            for (const auto& message : h_.ipc.sent) {
                // The login sends a capability notice of its own that may still say true, so the
                // test waits for one that says false instead of judging the first.
                if (message.cmd == 24 && nlohmann::json::parse(message.payload)["motherboard_wol"] == false) return true;
            }
            return false;
        },
        std::chrono::seconds(10)));
    h_.module.deinitialize();
}

// A list the backend refuses or sends unreadable is asked for again at the
// next login; each row is a module of its own.
TEST_F(WolLanReportTest, ABoardListThatDoesNotReadIsAskedForAgainAtTheNextLogin) {
    static constexpr char kConfigures[] = "/api/v1/tool/configures_with_version";
    const auto list = [](const nlohmann::json& data) {
        return nlohmann::json{{"bios_black_list", {{"version", "v1"}, {"status", 0}, {"data", data}}}}.dump();
    };
    // The refused row carries a list that would read, so only its code can turn it down. The other
    // rows come with code 0 and fail in the data: no object, no model_close, or a model_close that
    // is no array.
    struct Case {
        const char* name;
        int code;
        std::string reply;
        const char* logged;
    } cases[] = {
        {"refused", 7, list({{"model_close", {"x"}}}), "wol_router_info result=failed code="},
        {"not an object", 0, list(nlohmann::json::array({1})), "wol router info result=failed reason=invalid_response"},
        {"no list", 0, list({{"model_open", {"x"}}}), "Key 'model_close' is missing or not an array"},
        {"a list of another kind", 0, list({{"model_close", "x"}}), "Key 'model_close' is missing or not an array"},
    };
    const auto asked = [&] {
        std::size_t count = 0;
        for (const auto& request : orvo_test::recordedRequests(*backend_)) count += request.path == kConfigures;
        return count;
    };
    describeVeth0("");  // no MAC: no LAN report
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script({{kConfigures, 200, c.code, "ok", c.reply}});
        // A fresh module starts each row with the refresh flag down; one carried over would mix
        // the rows' states.
        WolModule module;
        module.initialize(h_.context);
        const std::size_t before = asked();
        orvo_test::StderrCapture capture;
        module.onLoginStateChanged(true, "", "");
        // The first reply has to come in before the second login: while a refresh is active, a
        // login does not ask again.
        ASSERT_TRUE(orvo_test::waitFor([&] { return capture.text().find(c.logged) != std::string::npos; },
                                       std::chrono::seconds(10)));
        module.onLoginStateChanged(true, "", "");
        // One query for each login. A failed reply sets no timer, so the second query can only
        // come from the second login.
        EXPECT_TRUE(orvo_test::waitFor([&] { return asked() == before + 2; }, std::chrono::seconds(10)));
        module.deinitialize();
    }
}

TEST_F(WolLanReportTest, OnlyAnAdapterWithAMacIsReported) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    script({{kLanPath, 200, 0, "ok", R"({"support_wol":true})"}});
    h_.module.initialize(h_.context);
    // reportLanInfo looks up address and adapter on the calling thread, so the hooks are called
    // inside the namespace, where the address is 10.77.0.1.
    const std::string error = host::testing::runInNetworkNamespace([&] {
        describeVeth0("");
        h_.module.onLoginStateChanged(true, "", "");
        describeVeth0("02:77:00:00:00:01");
        // The login above found no MAC and reported nothing, but it set the login flag that this
        // hook needs. The address file is read anew here and now holds a MAC.
        h_.module.onControlledActiveChanged(true);
    });
    if (!error.empty()) GTEST_SKIP() << error;
    ASSERT_TRUE(orvo_test::waitFor([&] { return !lanReports().empty(); }, std::chrono::seconds(10)));
    const auto reports = lanReports();
    ASSERT_EQ(reports.size(), 1u) << "the adapter without a MAC is not reported";
    // The whole body is compared: without a default route there is no gateway to ask, so no router
    // entry may appear.
    EXPECT_EQ(nlohmann::json::parse(reports[0].body),
              (nlohmann::json{{"mac", "02:77:00:00:00:01"}, {"inner_ip", "10.77.0.1"}, {"subnet_mask", "255.255.255.0"}}));
    h_.module.deinitialize();
}

// With the router plugin answering on the gateway, the LAN facts go to the
// backend with the router's identity; the backend's answer that the LAN
// supports waking turns the GUI's switch on.
TEST_F(WolLanReportTest, TheGatewaysRouterPluginGoesWithTheReportAndTheAnswerSetsTheSwitch) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    // The page's three lines come back below as the three fields of zo_router.
    RouterPlugin plugin("type:tplink\nsn:SN-7\nmodel:AX55\n");
    if (!plugin.ok()) GTEST_SKIP() << "port 16363 is taken";
    script({{kLanPath, 200, 0, "ok", R"({"support_wol":true})"}});
    h_.module.initialize(h_.context);
    const std::string error = host::testing::runInNetworkNamespace([&] {
        describeVeth0("02:77:00:00:00:01", "0100007F");  // the gateway 127.0.0.1
        h_.module.onLoginStateChanged(true, "", "");
    });
    if (!error.empty()) GTEST_SKIP() << error;
    ASSERT_TRUE(orvo_test::waitFor([&] { return !lanReports().empty(); }, std::chrono::seconds(10)));
    const nlohmann::json body = nlohmann::json::parse(lanReports()[0].body);
    EXPECT_EQ(body.value("zo_router", nlohmann::json()),
              (nlohmann::json{{"type", "tplink"}, {"sn", "SN-7"}, {"model", "AX55"}}))
        << body;
    EXPECT_EQ(body.value("mac", ""), "02:77:00:00:00:01");
    EXPECT_TRUE(orvo_test::waitFor(
        [&] {
            std::lock_guard lock(h_.ipc.mutex);
            for (const auto& message : h_.ipc.sent) {
                // The login sends a switch notice of its own, which may still say false because
                // the backend has not answered yet, so a true one is looked for among all of them.
                if (message.cmd == 25 && nlohmann::json::parse(message.payload) == nlohmann::json{{"switch", true}}) {
                    return true;
                }
            }
            return false;
        },
        std::chrono::seconds(10)));
    h_.module.deinitialize();
}

// The backend's router check ("check_router_wol"): with the plugin on the
// gateway the answer names the router the backend knows it as, and goes
// back only when the push asks for one.
TEST_F(WolLanReportTest, TheRouterCheckAnswersWithTheRouterTheBackendKnows) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    RouterPlugin plugin("type:tplink\nsn:SN-7\nmodel:AX55\n");
    if (!plugin.ok()) GTEST_SKIP() << "port 16363 is taken";
    // No reply for a LAN report is scripted: nobody is logged in here, so the report that follows
    // an answered check ends at the login test.
    script({{"/api/v1/device/zo_router_info", 200, 0, "ok", R"({"support_wol":true,"router_name":"Home AX55"})"},
            {"/api/v1/transport/rpc/response", 200, 0, "ok", "{}"}});
    h_.module.initialize(h_.context);
    // needResponse is pasted in as raw JSON, so the escaped quotes below send the texts "0" and
    // "1", which the flag reader accepts like the numbers.
    const auto check = [&](const std::string& callId, const std::string& needResponse) {
        return h_.push(R"({"type":"transport_rpc","data":{"p":"check_router_wol","call_id":")" + callId +
                       R"(","need_response":)" + needResponse + "}}");
    };
    const auto requests = [&](const std::string& path) {
        std::vector<nlohmann::json> found;
        for (const auto& request : orvo_test::recordedRequests(*backend_)) {
            if (request.path == path) found.push_back(nlohmann::json::parse(request.body));
        }
        return found;
    };
    const std::string error = host::testing::runInNetworkNamespace([&] {
        describeVeth0("02:77:00:00:00:01", "0100007F");  // the gateway 127.0.0.1
        EXPECT_TRUE(check("quiet", "\"0\""));
        EXPECT_TRUE(check("c-1", "\"1\""));
    });
    if (!error.empty()) GTEST_SKIP() << error;
    ASSERT_TRUE(orvo_test::waitFor([&] { return !requests("/api/v1/transport/rpc/response").empty(); },
                                   std::chrono::seconds(10)));
    // The quiet check asks the backend about the router as well, so two requests show that both
    // checks ran and that the single answer below is not merely the first to arrive.
    ASSERT_TRUE(orvo_test::waitFor([&] { return requests("/api/v1/device/zo_router_info").size() == 2; },
                                   std::chrono::seconds(10)));
    EXPECT_EQ(requests("/api/v1/device/zo_router_info")[0],
              (nlohmann::json{{"type", "tplink"}, {"sn", "SN-7"}, {"model", "AX55"}}));
    const auto answers = requests("/api/v1/transport/rpc/response");
    ASSERT_EQ(answers.size(), 1u) << "the quiet check is not answered";
    EXPECT_EQ(answers[0].value("call_id", ""), "c-1");
    // The name and the support flag come from the backend's reply, while the type is the one on
    // the plugin's page.
    EXPECT_EQ(answers[0].value("data", nlohmann::json()),
              (nlohmann::json{{"router_wol_support", true}, {"router_name", "Home AX55"}, {"router_type", "tplink"}}));
    h_.module.deinitialize();
}

}  // namespace
}  // namespace host::business::wol
