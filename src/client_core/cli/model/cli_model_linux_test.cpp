#include "client_core/cli/model/cli_model_linux.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "tests/support/dbus_daemon.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"

namespace client_core::cli {
namespace {

constexpr const char* kSystemd = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kUnitPath = "/org/freedesktop/systemd1/unit/orvo_service";

// systemd's manager from python3-dbusmock's template on a private system
// bus, with the LoadUnit method the template lacks (`delay` seconds late).
class ServiceStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus_.ok()) GTEST_SKIP() << bus_.error();
        const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        if (old) saved_ = old;
        bus_.exportAddress();
        systemd_ = bus_.startMock({"--template", "systemd"}, kSystemd);
        ASSERT_TRUE(systemd_) << "the systemd mock did not start";
    }
    void TearDown() override {
        if (saved_) {
            setenv("DBUS_SYSTEM_BUS_ADDRESS", saved_->c_str(), 1);
        } else {
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        }
    }
    void addLoadUnit(int delaySeconds = 0) {
        const std::string code = "time.sleep(" + std::to_string(delaySeconds) +
                                 ")\\nif args[0] not in self.units: raise dbus.exceptions.DBusException("
                                 "'no such unit', name='org.freedesktop.systemd1.NoSuchUnit')\\n"
                                 "ret = dbus.ObjectPath(self.units[args[0]])";
        ASSERT_EQ(bus_.call(kSystemd, kManagerPath, "org.freedesktop.DBus.Mock.AddMethod",
                            {"org.freedesktop.systemd1.Manager", "LoadUnit", "s", "o", "\"" + code + "\""})
                      .exitCode,
                  0);
    }
    void addUnit(const std::string& loadState, const std::string& activeState) {
        ASSERT_EQ(bus_.call(kSystemd, kManagerPath, "org.freedesktop.DBus.Mock.AddMockUnit", {"orvo.service"}).exitCode,
                  0);
        ASSERT_EQ(bus_.updateProperties(kSystemd, kUnitPath, "org.freedesktop.systemd1.Unit",
                                        "{'LoadState': <'" + loadState + "'>, 'ActiveState': <'" + activeState + "'>}")
                      .exitCode,
                  0);
    }

    orvo_test::DbusDaemon bus_{orvo_test::DbusDaemon::Kind::System};
    std::unique_ptr<orvo_test::BackgroundProcess> systemd_;
    std::optional<std::string> saved_;
};

TEST_F(ServiceStatusTest, MissingUnitIsNotInstalled) {
    addLoadUnit();
    EXPECT_EQ(CliModel().queryServiceStatus(), "notInstalled");
}

TEST_F(ServiceStatusTest, UnitStatesMapToTheReportedTexts) {
    addLoadUnit();
    addUnit("loaded", "inactive");
    struct Case {
        const char* load;
        const char* active;
        ServiceStatusResult expected;
    };
    const std::vector<Case> cases = {
        {"loaded", "active", "running"},         {"loaded", "reloading", "running"},
        {"loaded", "inactive", "stopped"},       {"loaded", "failed", "stopped"},
        {"loaded", "activating", "startPending"}, {"loaded", "deactivating", "stopPending"},
        {"not-found", "inactive", "notInstalled"}, {"loaded", "maintenance", std::nullopt},
        {"masked", "inactive", std::nullopt},    {"error", "active", std::nullopt},
        {"", "active", std::nullopt},            {"loaded", "", std::nullopt},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(bus_.updateProperties(kSystemd, kUnitPath, "org.freedesktop.systemd1.Unit",
                                        std::string("{'LoadState': <'") + c.load + "'>, 'ActiveState': <'" + c.active +
                                            "'>}")
                      .exitCode,
                  0);
        EXPECT_EQ(CliModel().queryServiceStatus(), c.expected) << c.load << " " << c.active;
    }
}

// A property of the wrong type, or a LoadUnit failure other than
// NoSuchUnit, is a failed query (not "notInstalled"), logged at its stage.
TEST_F(ServiceStatusTest, MistypedRepliesFailAtTheirStage) {
    addLoadUnit();
    addUnit("loaded", "active");
    const std::pair<const char*, const char*> cases[] = {
        {"{'LoadState': <3>, 'ActiveState': <'active'>}", "stage=load_state (@"},
        {"{'LoadState': <'loaded'>, 'ActiveState': <uint32 7>}", "stage=active_state (@"},
        {"{'LoadState': <'loaded'>, 'ActiveState': <'Active'>}", "stage=active_state reason=unsupported_state"},
    };
    for (const auto& [properties, stage] : cases) {
        ASSERT_EQ(bus_.updateProperties(kSystemd, kUnitPath, "org.freedesktop.systemd1.Unit", properties).exitCode, 0);
        orvo_test::StderrCapture capture;
        EXPECT_EQ(CliModel().queryServiceStatus(), std::nullopt) << properties;
        EXPECT_NE(capture.finish().find(std::string("cli_service_status result=failed ") + stage), std::string::npos)
            << properties;
    }
    ASSERT_EQ(bus_.call(kSystemd, kManagerPath, "org.freedesktop.DBus.Mock.AddMethod",
                        {"org.freedesktop.systemd1.Manager", "LoadUnit", "s", "o",
                         "\"raise dbus.exceptions.DBusException('denied', "
                         "name='org.freedesktop.DBus.Error.AccessDenied')\""})
                  .exitCode,
              0);
    orvo_test::StderrCapture capture;
    EXPECT_EQ(CliModel().queryServiceStatus(), std::nullopt);
    EXPECT_NE(capture.finish().find("cli_service_status result=failed stage=load_unit"), std::string::npos);
}

TEST_F(ServiceStatusTest, SlowManagerAndMissingBusFail) {
    addLoadUnit(3);
    addUnit("loaded", "active");
    // Waited for, the manager's late answer would say "running".
    EXPECT_EQ(CliModel().queryServiceStatus(), std::nullopt);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orvo-no-bus", 1);
    EXPECT_EQ(CliModel().queryServiceStatus(), std::nullopt);
}

// A stopped bus daemon still accepts the connection but never answers it:
// the query gives up instead of holding the client's main thread until the
// daemon runs again.
TEST_F(ServiceStatusTest, AStoppedBusDaemonFailsTheQuery) {
    addLoadUnit();
    addUnit("loaded", "active");
    ASSERT_EQ(::kill(bus_.pid(), SIGSTOP), 0);
    orvo_test::StderrCapture capture;
    auto query = std::async(std::launch::async, [] { return CliModel().queryServiceStatus(); });
    const bool answered = query.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    ::kill(bus_.pid(), SIGCONT);
    EXPECT_TRUE(answered) << "the query waited for the stopped daemon";
    EXPECT_EQ(query.get(), std::nullopt);
    EXPECT_NE(capture.finish().find("cli_service_status result=failed stage=system_bus"), std::string::npos);
}

// A D-Bus peer that takes connections and answers every call with an
// error, on a socket of its own: no bus daemon, so no Hello either.
class PeerWithoutABus {
public:
    PeerWithoutABus() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
        g_main_context_push_thread_default(context_);
        gchar* guid = g_dbus_generate_guid();
        const std::string address = "unix:path=" + (dir_.path() / "peer").string();
        server_ = g_dbus_server_new_sync(address.c_str(), G_DBUS_SERVER_FLAGS_NONE, guid, nullptr, nullptr, nullptr);
        g_free(guid);
        if (server_) {
            g_signal_connect(server_, "new-connection",
                             G_CALLBACK(+[](GDBusServer*, GDBusConnection* c, gpointer self) {
                                 static_cast<PeerWithoutABus*>(self)->connections_.push_back(
                                     G_DBUS_CONNECTION(g_object_ref(c)));
                                 return TRUE;
                             }),
                             this);
            g_dbus_server_start(server_);
            address_ = g_dbus_server_get_client_address(server_);
        }
        g_main_context_pop_thread_default(context_);
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_);
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
    }
    ~PeerWithoutABus() {
        g_main_loop_quit(loop_);
        thread_.join();
        for (GDBusConnection* connection : connections_) g_object_unref(connection);
        if (server_) {
            g_dbus_server_stop(server_);
            g_object_unref(server_);
        }
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    const std::string& address() const { return address_; }

private:
    orvo_test::TempDir dir_;
    GMainContext* context_;
    GMainLoop* loop_;
    GDBusServer* server_ = nullptr;
    std::vector<GDBusConnection*> connections_;  // the loop's thread adds, read after it ended
    std::string address_;
    std::thread thread_;
};

TEST(ServiceStatusWithoutABus, APeerThatRefusesHelloFailsAtTheBus) {
    PeerWithoutABus peer;
    ASSERT_FALSE(peer.address().empty());
    const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", peer.address().c_str(), 1);
    orvo_test::StderrCapture capture;
    EXPECT_EQ(CliModel().queryServiceStatus(), std::nullopt);
    const std::string log = capture.finish();
    if (saved) {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", saved->c_str(), 1);
    } else {
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    EXPECT_NE(log.find("cli_service_status result=failed stage=system_bus"), std::string::npos) << log;
}

}  // namespace
}  // namespace client_core::cli
