/*
 * Tests the proxy page at three depths: the conversions alone, the model with a server channel,
 * the environment and running proxies, and the presenter with hooks that let a test answer
 * requests by hand. The fixture runs a client core on its own GUI thread; its models and
 * presenters are made, used and destroyed there, while the test thread supplies answers and waits.
 * A view that logs its calls and a log of saves and requests show what happened. Tests that need
 * local proxies skip when a helper does not start.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "client_core/homepage/settings/network/network_settings_model.h"
#include "client_core/homepage/settings/network/network_settings_presenter.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_stand_in_server.h"
#include "client_core/main/test_gui_thread.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/reporting/tests/recorded_report_names.h"
#include "tests/support/business_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/https_server.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace client_core::settings {
namespace {

using client_core::testing::waitFor;

// Records every view call as one line.
struct RecordingView : INetworkSettingsView {
    std::vector<std::string> calls;
    // A copy, so the state of the latest render can still be checked after the presenter has
    // changed or gone.
    NetworkSettingsViewState last;
    void renderState(const NetworkSettingsViewState& state) override {
        last = state;
        calls.push_back("render");
    }
    void showNotice(int32_t kind) override { calls.push_back("notice " + std::to_string(kind)); }
    void showError(int32_t kind) override { calls.push_back("error " + std::to_string(kind)); }
    void confirmDisable(int32_t restoreMode) override { calls.push_back("confirm " + std::to_string(restoreMode)); }
    // The calls other than render, in order.
    std::vector<std::string> prompts() const {
        // Renders are left out because their number varies with the path taken; the tests compare
        // the sequence of notices, errors and confirmations.
        std::vector<std::string> out;
        for (const std::string& call : calls)
            if (call != "render") out.push_back(call);
        return out;
    }
};

// Requests the hooks saw; the test answers detections and tests itself.
struct HookLog {
    std::vector<std::pair<NetworkProxyConfig, int32_t>> saves;
    // One slot only: a second detection replaces the first one's completion. Tests are kept in a
    // list, so they can be answered late or out of order.
    std::function<void(NetworkSystemProxyDetectResult)> detectDone;
    std::vector<std::pair<NetworkProxyConfig, std::function<void(NetworkProxyTestResult)>>> tests;

    // The hooks keep a pointer to this log, so it has to exist for as long as they may be called.
    // Neither detection nor test answers by itself: a request stays open until the test calls the
    // stored completion.
    NetworkSettingsModel::Hooks hooks(NetworkProxyConfig loaded = {}) {
        NetworkSettingsModel::Hooks h;
        h.loadHook = [loaded] { return loaded; };
        h.saveHook = [this](const NetworkProxyConfig& c, int32_t id) { saves.emplace_back(c, id); };
        h.detectHook = [this](auto done) { detectDone = std::move(done); };
        h.testHook = [this](NetworkProxyConfig c, auto done) { tests.emplace_back(std::move(c), std::move(done)); };
        return h;
    }
};

// The text fields hold distinct values, so one lost or swapped on the way shows up when whole
// configurations are compared.
NetworkProxyConfig manualProxy(const std::string& host, uint16_t port, int32_t type = 0) {
    return NetworkProxyConfig{2, type, host, port, "user", "secret", "localhost"};
}

// The proxy reports sent while this lives: "manual", or "system" with its
// outcome.
class ReportedProxyChanges : public shared::reporting::testing::RecordedReportNames {
public:
    ReportedProxyChanges()
        : RecordedReportNames([](const shared::reporting::testing::ReportCall& call, std::vector<std::string>& out) {
              // Reports of other names add nothing, so a test can compare the whole list. The
              // outcome of a system proxy is read from its state_bool field: true becomes "system
              // 1", false "system 0".
              if (call.name == "event_proxy_manual") out.push_back("manual");
              if (call.name != "event_proxy_system") return;
              for (const auto& field : call.fields.entries()) {
                  if (field.name == "state_bool") out.push_back(std::get<bool>(field.value) ? "system 1" : "system 0");
              }
          }) {}
};

// Without a model the page shows an idle form: nothing running, nothing to
// disable.
TEST(NetworkSettingsWithoutModelTest, TheFormIsIdle) {
    NetworkSettingsPresenter presenter(nullptr);
    RecordingView view;
    presenter.setView(&view);
    presenter.loadSettings();
    // Exactly one render: without a model no settingsChanged comes, and loadSettings draws the
    // state itself, here still at its defaults.
    ASSERT_EQ(view.calls, std::vector<std::string>{"render"});
    EXPECT_FALSE(view.last.testing || view.last.busy || view.last.applying);
    EXPECT_TRUE(view.last.showEnableButton);
    EXPECT_FALSE(view.last.showDisableButton);
    EXPECT_FALSE(view.last.testEnabled || view.last.enableEnabled);
}

TEST(NetworkProxyConversionTest, PortTextAndUnknownNumbers) {
    // 65535 is the largest port. A bare cast to 16 bits would make 65536 into 0 and 65537 into 1,
    // so only the second would expose a missing range check. "+80" and "-1" fail on their sign.
    const std::pair<const char*, uint16_t> ports[] = {{"65535", 65535}, {"1", 1},   {"65536", 0}, {"65537", 0}, {"0", 0},
                                                      {"", 0},          {"80a", 0}, {"-1", 0},    {"+80", 0}};
    for (const auto& [text, port] : ports) EXPECT_EQ(parsePort(text), port) << text;

    shared::business_api::ProxyConfig odd;
    odd.settingType = 5;
    odd.type = 7;
    odd.host = "h";
    odd.port = 8;
    const NetworkProxyConfig shown = fromProxyConfig(odd);
    EXPECT_EQ(shown.settingType, 0);
    EXPECT_EQ(shown.type, 0);
    EXPECT_EQ(shown.host, "h");
    EXPECT_EQ(toProxyConfig(NetworkProxyConfig{2, 2, "h", 1, "u", "p", "b"}).type, 2);
    EXPECT_EQ(configToForm(NetworkProxyConfig{}).portText, "");
    EXPECT_EQ(formToConfig(configToForm(manualProxy("h", 3128))), manualProxy("h", 3128));
}

// A client core with its IPC channel to a stand-in orvo_server, on a GUI
// thread of the test's own; the proxy variables of the environment cleared.
class NetworkSettingsTest : public ::testing::Test {
protected:
    NetworkSettingsTest() {
        // Done before the client core exists, so neither it nor a detection sees the proxy
        // variables or desktop of the machine running the tests.
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "auto_proxy", "https_proxy", "http_proxy",
                                 "all_proxy", "no_proxy", "HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY", "NO_PROXY"}) {
            environment_.set(name, std::nullopt);
        }
        environment_.set("XDG_DATA_HOME", (dir_ / "data").string());
        // Created but not started: tests begin without a connection, and those that need one call
        // connectServer.
        server_ = std::make_unique<client_core::testing::StandInServer>(discovery_.discovery());
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
    }
    ~NetworkSettingsTest() override {
        // The presenter goes first, since its model disconnects from the core's server proxy in
        // its destructor; both go on the GUI thread they were made on. The view is detached
        // beforehand, so teardown draws nothing.
        gui_.run([&] {
            if (presenter_) {
                presenter_->clearView();
                presenter_.reset();
            }
            core_.reset();
            return 0;
        });
        server_.reset();
        // The backend settings are process-wide, so an address set by useBackend would otherwise
        // carry over into the next test.
        shared::business_api::setBackendSettings(shared::business_api::defaultBackendSettings());
        environment_.restore();
    }
    void connectServer() {
        server_->start();
        gui_.run([&] {
            core_->ipcSvrProxy()->connect();
            return 0;
        });
        ASSERT_TRUE(waitFor([&] { return core_->ipcSvrProxy()->isConnected() && server_->connected(); }));
    }
    void makePresenter(NetworkSettingsModel::Hooks hooks) {
        gui_.run([&] {
            // Assigning destroys an earlier presenter, also on the GUI thread. The view is
            // attached before loadSettings, so the first render is recorded.
            presenter_ = std::make_unique<NetworkSettingsPresenter>(std::make_unique<NetworkSettingsModel>(hooks));
            presenter_->setView(&view_);
            presenter_->loadSettings();
            return 0;
        });
    }
    // The business backend's base address, with its certificate trusted.
    void useBackend(const orvo_test::BusinessBackend& backend, const std::string& baseUrl) {
        shared::business_api::BackendSettings settings = shared::business_api::defaultBackendSettings();
        settings.productionBaseUrl = baseUrl;
        settings.caBundle = backend.certificate().native();
        shared::business_api::setBackendSettings(settings);
    }
    // Runs f on the GUI thread and hands back its value. Reading through here what that thread
    // writes keeps the two threads from touching it at once.
    template <typename F>
    auto onGui(F&& f) {
        return gui_.run([&] { return f(); });
    }

    orvo_test::TempDir dir_;
    client_core::testing::TestIpcDiscovery discovery_{dir_.path()};
    // Put back, the latest first, once the client core has gone.
    orvo_test::ScopedEnvironments environment_;
    // Declared before the core, which is given its address, so that it outlives the core.
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<client_core::testing::StandInServer> server_;
    std::unique_ptr<ClientCore> core_;
    std::unique_ptr<NetworkSettingsPresenter> presenter_;
    RecordingView view_;
};

// microsocks on a loopback port of its own.
class SocksProxy {
public:
    SocksProxy() {
        // Leaving port_ at 0 makes ok() false, and the test that wants this proxy skips.
        if (::access("/usr/bin/microsocks", X_OK) != 0) return;
        port_ = freeLoopbackPort();
        process_ = std::make_unique<orvo_test::BackgroundProcess>(
            std::vector<std::string>{"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(port_)});
        // The process needs a moment before it listens. If it never accepts, the port goes back to
        // 0 and ok() reports failure.
        if (!waitFor([&] { return accepts(); })) port_ = 0;
    }
    bool ok() const { return port_ > 0; }
    int port() const { return port_; }

private:
    static int freeLoopbackPort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // sin_port stays 0, for which bind picks an unused port; getsockname then tells which. The
        // socket is closed so that microsocks can bind the number itself.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return ntohs(address.sin_port);
    }
    bool accepts() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        ::close(fd);
        return ok;
    }

    int port_ = 0;
    std::unique_ptr<orvo_test::BackgroundProcess> process_;
};

TEST_F(NetworkSettingsTest, SavingSendsTheRequestAndTheServerAnswersWithItsSequenceNumber) {
    std::vector<NetworkProxyConfig> published;
    // Both vectors are filled on the GUI thread: published from inside saveSettings, answers when
    // the server's reply arrives.
    struct Listener {
        std::vector<NetworkProxyConfig>* published;
        std::vector<int32_t> answers;
        void onChanged(const NetworkSettingsChangedEvent& e) { published->push_back(e.config); }
        void onAnswer(const IpcProxyConfigSetResult& e) { answers.push_back(e.seq_no); }
    } listener{&published, {}};
    auto model = onGui([&] {
        auto m = std::make_unique<NetworkSettingsModel>();
        m->settingsChanged.connect(
            utils::makeSignalSlot<const NetworkSettingsChangedEvent>(&listener, &Listener::onChanged));
        core_->ipcSvrProxy()->proxyConfigSetResultSignal.connect(
            utils::makeSignalSlot<const IpcProxyConfigSetResult>(&listener, &Listener::onAnswer));
        return m;
    });

    // Not connected: the configuration is published all the same, and the
    // latest one saved reaches the server once it connects, a single time.
    onGui([&] {
        model->saveSettings(manualProxy("10.0.0.9", 8080), 2);
        model->saveSettings(manualProxy("10.0.0.1", 3128), 3);
        return 0;
    });
    // No wait is needed: settingsChanged is emitted inside saveSettings, and onGui returns only
    // after both saves ran.
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published[1], manualProxy("10.0.0.1", 3128));
    const auto proxyRequests = [&] {
        std::vector<nlohmann::json> found;
        for (const std::string& payload : server_->received()) {
            // With exceptions turned off, text that is not JSON parses to a discarded value;
            // is_object filters that out and also keeps value() from throwing on arrays and
            // numbers.
            auto j = nlohmann::json::parse(payload, nullptr, false);
            if (j.is_object() && j.value("cmd", 0) == 48) found.push_back(j);
        }
        return found;
    };
    connectServer();
    ASSERT_TRUE(waitFor([&] { return !proxyRequests().empty(); })) << "the save made while away was lost";
    // Save 2 was replaced by save 3 in the model's single pending slot, so 3 must be the first
    // request to arrive.
    EXPECT_EQ(proxyRequests().front()["seq_no"], 3);
    EXPECT_EQ(proxyRequests().front()["host"], "10.0.0.1");
    // A second connection, with the received list emptied, would bring out a save that was still
    // pending. Save 4 must then be the only request.
    server_->stop();
    ASSERT_TRUE(waitFor([&] { return !core_->ipcSvrProxy()->isConnected(); }));
    server_->clear();
    connectServer();
    gui_.run([] { return 0; });  // the connection's own work on the GUI thread is done
    onGui([&] {
        model->saveSettings(manualProxy("10.0.0.2", 1080, 2), 4);
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return !proxyRequests().empty(); }));
    EXPECT_EQ(proxyRequests().size(), 1u) << "the earlier save was sent again on a later connection";
    nlohmann::json sent = proxyRequests().back();
    EXPECT_EQ(sent["seq_no"], 4);
    EXPECT_EQ(sent["setting_type"], 2);
    EXPECT_EQ(sent["type"], 2);
    EXPECT_EQ(sent["host"], "10.0.0.2");
    EXPECT_EQ(sent["port"], 1080);
    EXPECT_EQ(sent["username"], "user");
    EXPECT_EQ(sent["password"], "secret");
    EXPECT_EQ(sent["bypass"], "localhost");
    EXPECT_EQ(onGui([&] { return model->config(); }), manualProxy("10.0.0.2", 1080, 2));

    server_->push(nlohmann::json{{"cmd", 44}, {"seq_no", sent["seq_no"]}, {"success", true}, {"error_msg", ""}}.dump());
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return listener.answers.size(); }) == 1u; }));
    EXPECT_EQ(listener.answers[0], 4);
    // The listener is a local of this test while the signal belongs to the core, which lives on
    // until the fixture is torn down, so the slot has to be removed here.
    onGui([&] {
        core_->ipcSvrProxy()->proxyConfigSetResultSignal.disconnect(
            utils::makeSignalSlot<const IpcProxyConfigSetResult>(&listener, &Listener::onAnswer));
        model.reset();
        return 0;
    });
}

TEST_F(NetworkSettingsTest, DetectionReadsTheEnvironmentAndResultsComeBackOnTheGuiThread) {
    ::setenv("http_proxy", "http://127.0.0.1:3128", 1);
    ::setenv("no_proxy", "localhost", 1);
    std::vector<NetworkSystemProxyDetectedEvent> detected;
    std::vector<bool> onGuiThread;
    struct Listener {
        std::vector<NetworkSystemProxyDetectedEvent>* detected;
        std::vector<bool>* onGuiThread;
        client_core::testing::TestGuiThread* gui;
        void onDetected(const NetworkSystemProxyDetectedEvent& e) {
            detected->push_back(e);
            // Recorded inside the handler, the only place where the delivering thread can be told.
            onGuiThread->push_back(gui->onGuiThread());
        }
    } listener{&detected, &onGuiThread, &gui_};
    auto model = onGui([&] {
        auto m = std::make_unique<NetworkSettingsModel>();
        m->systemProxyDetected.connect(
            utils::makeSignalSlot<const NetworkSystemProxyDetectedEvent>(&listener, &Listener::onDetected));
        // The event cannot overtake the return of m: it is delivered on the GUI thread, which this
        // lambda still occupies.
        m->detectSystemProxy(9);
        return m;
    });
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return detected.size(); }) == 1u; }));
    EXPECT_TRUE(onGuiThread[0]);
    EXPECT_EQ(detected[0].requestId, 9);
    ASSERT_TRUE(detected[0].result.success);
    EXPECT_EQ(detected[0].result.config.settingType, 1);
    EXPECT_EQ(detected[0].result.config.host, "127.0.0.1");
    EXPECT_EQ(detected[0].result.config.port, 3128);
    EXPECT_EQ(detected[0].result.config.bypass, "localhost");
    ::unsetenv("http_proxy");
    ::unsetenv("no_proxy");

    for (const char* name : {"https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) ::unsetenv(name);
    onGui([&] {
        model->detectSystemProxy(10);
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return detected.size(); }) == 2u; }));
    EXPECT_EQ(detected[1].requestId, 10);
    // A detection that finds nothing still answers, with success false and an empty configuration,
    // so the presenter can end its busy state.
    EXPECT_FALSE(detected[1].result.success) << "no proxy set";
    EXPECT_EQ(detected[1].result.config.host, "");
    onGui([&] {
        model.reset();
        return 0;
    });
}

TEST_F(NetworkSettingsTest, ConnectivityThroughRealProxies) {
    orvo_test::BusinessBackend backend;
    orvo_test::ConnectProxy connectProxy;
    SocksProxy socks;
    orvo_test::HttpsServer untrusted;
    if (!backend.ok() || !connectProxy.ok() || !socks.ok() || !untrusted.ok()) {
        GTEST_SKIP() << "a local backend, proxy or microsocks did not start";
    }
    useBackend(backend, backend.directBaseUrl());
    std::vector<NetworkProxyTestFinishedEvent> finished;
    struct Listener {
        std::vector<NetworkProxyTestFinishedEvent>* finished;
        void onFinished(const NetworkProxyTestFinishedEvent& e) { finished->push_back(e); }
    } listener{&finished};
    auto model = onGui([&] {
        auto m = std::make_unique<NetworkSettingsModel>();
        m->proxyTestFinished.connect(
            utils::makeSignalSlot<const NetworkProxyTestFinishedEvent>(&listener, &Listener::onFinished));
        return m;
    });
    // Port 1 is taken to have no listener; should microsocks have been given that very port, 2 is
    // used.
    const uint16_t closedPort = static_cast<uint16_t>(socks.port() == 1 ? 2 : 1);
    const struct Case {
        const char* name;
        NetworkProxyConfig config;
        bool reachable;
    } cases[] = {
        {"http connect", NetworkProxyConfig{2, 0, "127.0.0.1", static_cast<uint16_t>(connectProxy.port())}, true},
        {"socks5", NetworkProxyConfig{2, 2, "127.0.0.1", static_cast<uint16_t>(socks.port())}, true},
        {"wrong port", NetworkProxyConfig{2, 0, "127.0.0.1", closedPort}, false},
    };
    // Serves as request number and as the count of events expected so far, since each test is
    // awaited before the next starts.
    int32_t id = 0;
    for (const Case& c : cases) {
        onGui([&] {
            model->testProxy(c.config, ++id, NetworkProxyTestPurpose::Check);
            return 0;
        });
        ASSERT_TRUE(waitFor([&] { return onGui([&] { return finished.size(); }) == static_cast<size_t>(id); },
                            std::chrono::seconds(15)))
            << c.name;
        EXPECT_EQ(finished.back().requestId, id) << c.name;
        EXPECT_EQ(finished.back().result.success, c.reachable) << c.name;
        // The event returns the configuration as it was passed in, which the presenter relies on
        // when it saves a tested proxy.
        EXPECT_EQ(finished.back().result.config, c.config) << c.name;
    }
    // Success alone could also come from a direct connection; the log shows that a request went
    // through the proxy.
    EXPECT_FALSE(connectProxy.connectLog().empty());

    // A backend whose certificate is not trusted fails through a working proxy.
    useBackend(backend, untrusted.baseUrl());
    onGui([&] {
        // Case 0 has just passed with this proxy, so what differs now is the backend. Another
        // purpose is used to show that it comes back unchanged.
        model->testProxy(cases[0].config, ++id, NetworkProxyTestPurpose::EnableManual);
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return finished.size(); }) == static_cast<size_t>(id); },
                        std::chrono::seconds(15)));
    EXPECT_FALSE(finished.back().result.success);
    EXPECT_EQ(finished.back().purpose, NetworkProxyTestPurpose::EnableManual);
    onGui([&] {
        model.reset();
        return 0;
    });
}

TEST_F(NetworkSettingsTest, ResultsAfterTheModelIsGoneAreDropped) {
    HookLog log;
    int emitted = 0;
    struct Listener {
        int* emitted;
        // Counts every event that gets through, including those of the first two requests, so the
        // final figure is 2 if nothing came after the reset.
        void onFinished(const NetworkProxyTestFinishedEvent&) { ++*emitted; }
    } listener{&emitted};
    auto model = onGui([&] {
        auto m = std::make_unique<NetworkSettingsModel>(log.hooks());
        m->proxyTestFinished.connect(
            utils::makeSignalSlot<const NetworkProxyTestFinishedEvent>(&listener, &Listener::onFinished));
        m->testProxy(manualProxy("h", 1), 4, NetworkProxyTestPurpose::Check);
        m->testProxy(manualProxy("h", 2), 5, NetworkProxyTestPurpose::Check);
        return m;
    });
    ASSERT_EQ(log.tests.size(), 2u);
    // Completion order, not request order; the password comes back unchanged.
    std::vector<int32_t> order;
    struct Orderer {
        std::vector<int32_t>* order;
        std::string password;
        void onFinished(const NetworkProxyTestFinishedEvent& e) {
            order->push_back(e.requestId);
            password = e.result.config.password;
        }
    } orderer{&order, {}};
    onGui([&] {
        model->proxyTestFinished.connect(
            utils::makeSignalSlot<const NetworkProxyTestFinishedEvent>(&orderer, &Orderer::onFinished));
        return 0;
    });
    // Answers come from a thread that is neither the GUI thread nor the test's. Joining the first
    // before starting the second fixes the order in which they are posted: 5, then 4.
    std::thread([&] { log.tests[1].second({true, log.tests[1].first}); }).join();
    std::thread([&] { log.tests[0].second({false, log.tests[0].first}); }).join();
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return order.size(); }) == 2u; }));
    EXPECT_EQ(order, (std::vector<int32_t>{5, 4}));
    EXPECT_EQ(orderer.password, "secret");

    onGui([&] {
        model->testProxy(manualProxy("h", 3), 6, NetworkProxyTestPurpose::Check);
        return 0;
    });
    // Request 6 is still open when the model goes; its completion outlives the model in the log
    // and is called below.
    onGui([&] {
        model.reset();
        return 0;
    });
    std::thread([&] { log.tests[2].second({true, log.tests[2].first}); }).join();
    onGui([] { return 0; });  // anything posted has run by now
    // Requests 4 and 5 only: the last completion found its guard dead and posted nothing.
    EXPECT_EQ(emitted, 2);
}

TEST_F(NetworkSettingsTest, SystemProxyPath) {
    struct Case {
        const char* name;
        bool detected;
        bool testPasses;
        std::vector<std::string> prompts;
        bool saved;
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {"nothing detected", false, false, {"error 1"}, false, {"system 0"}},
        {"detected proxy fails its test", true, false, {"error 0"}, false, {"system 0"}},
        {"detected proxy passes", true, true, {"notice 1"}, true, {"system 1"}},
    };
    // Every field differs from its default, so the comparisons with the tested and the saved
    // configuration cover each of them.
    const NetworkProxyConfig found{1, 2, "10.1.1.1", 1080, "u", "p", "*.local"};
    for (const Case& c : cases) {
        HookLog log;
        ReportedProxyChanges reported;
        // Starts each case with an empty call log; the view object stays the same, as the
        // presenter is given its address.
        view_ = RecordingView();
        makePresenter(log.hooks());
        onGui([&] {
            presenter_->onModeSelected(1);
            return 0;
        });
        EXPECT_TRUE(view_.last.applying && view_.last.busy) << c.name;
        // Set inside onModeSelected, so it is there without waiting. Calling it from this thread
        // sends the answer back through the main-thread queue.
        ASSERT_TRUE(log.detectDone) << c.name;
        log.detectDone({c.detected, c.detected ? found : NetworkProxyConfig{}});
        if (c.detected) {
            // The detection's answer is handled in a later GUI task, and only that starts the
            // verifying test.
            ASSERT_TRUE(waitFor([&] { return onGui([&] { return log.tests.size(); }) == 1u; })) << c.name;
            EXPECT_EQ(log.tests[0].first, found);
            log.tests[0].second({c.testPasses, log.tests[0].first});
        }
        // The prompt is the last thing the presenter does on each of the three paths, so once it
        // is there the save and the report have happened too.
        ASSERT_TRUE(waitFor([&] { return onGui([&] { return view_.prompts().size(); }) == 1u; })) << c.name;
        onGui([&] {
            EXPECT_EQ(view_.prompts(), c.prompts) << c.name;
            EXPECT_FALSE(view_.last.busy || view_.last.applying) << c.name;
            // Unless the proxy was saved, the selection has gone back from 1 to 0, the mode the
            // load hook supplied.
            EXPECT_EQ(view_.last.form.settingType, c.saved ? 1 : 0) << c.name;
            EXPECT_EQ(log.saves.size(), c.saved ? 1u : 0u) << c.name;
            if (c.saved && !log.saves.empty()) {
                EXPECT_EQ(log.saves[0].first, found);
                EXPECT_TRUE(view_.last.showEnabledBadge);
            }
            EXPECT_EQ(reported.names(), c.reports) << c.name;
            // Ends the model whose hooks point at this case's log before that log goes out of
            // scope.
            presenter_.reset();
            return 0;
        });
    }
}

// The Test button's answer says whether the proxy works and stores nothing.
TEST_F(NetworkSettingsTest, TheTestButtonsAnswerIsShownAndNothingIsSaved) {
    for (const bool works : {true, false}) {
        SCOPED_TRACE(works);
        HookLog log;
        view_.calls.clear();
        makePresenter(log.hooks());
        const NetworkProxyForm form{2, 0, "127.0.0.1", "3128", "", "", ""};
        onGui([&] {
            presenter_->onFormEdited(form);
            presenter_->onCheckRequested(form);
            return 0;
        });
        // The hook runs inside onCheckRequested, so the request is already recorded.
        ASSERT_EQ(log.tests.size(), 1u);
        log.tests[0].second({works, log.tests[0].first});
        // The answer was posted first, so it has been handled by the time this block runs.
        onGui([&] {
            EXPECT_EQ(view_.prompts(), std::vector<std::string>{works ? "notice 0" : "error 0"});
            EXPECT_FALSE(view_.last.testing || view_.last.busy);
            EXPECT_TRUE(view_.last.testEnabled);
            EXPECT_TRUE(log.saves.empty());
            presenter_.reset();
            return 0;
        });
    }
}

TEST_F(NetworkSettingsTest, StaleAnswersAreIgnoredAndTheSystemModeKeepsTypedFields) {
    HookLog log;
    makePresenter(log.hooks());
    NetworkProxyForm form{2, 0, "127.0.0.1", "3128", "me", "pw", ""};
    onGui([&] {
        presenter_->onFormEdited(form);
        EXPECT_TRUE(view_.last.testEnabled && view_.last.enableEnabled);
        presenter_->onCheckRequested(form);
        EXPECT_TRUE(view_.last.testing && !view_.last.testEnabled);
        // Takes number 2 and so makes the running Test button request, number 1, stale.
        presenter_->onModeSelected(1);
        return 0;
    });
    ASSERT_EQ(log.tests.size(), 1u);
    log.tests[0].second({true, log.tests[0].first});  // the Test button's, now stale
    log.detectDone({true, NetworkProxyConfig{1, 0, "10.9.9.9", 8080}});
    // Only the detection's answer may start this second test, which takes number 3.
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return log.tests.size(); }) == 2u; }));
    log.tests[1].second({true, log.tests[1].first});
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return log.saves.size(); }) == 1u; }));
    onGui([&] {
        // Had the stale answer been accepted, a "notice 0" would stand before this one.
        EXPECT_EQ(view_.prompts(), std::vector<std::string>{"notice 1"});
        EXPECT_EQ(view_.last.config.host, "10.9.9.9");
        EXPECT_EQ(view_.last.form.settingType, 1);
        EXPECT_EQ(view_.last.form.host, "127.0.0.1");  // as typed
        EXPECT_EQ(view_.last.form.username, "me");
        return 0;
    });
}

TEST_F(NetworkSettingsTest, ManualProxyIsSavedOnlyAfterItsTestAndDisablingIsConfirmed) {
    HookLog log;
    ReportedProxyChanges reported;
    makePresenter(log.hooks());
    NetworkProxyForm form{2, 2, "127.0.0.1", "1080", "me", "pw", "intra"};
    onGui([&] {
        EXPECT_FALSE(view_.last.showManualForm);
        presenter_->onModeSelected(2);
        EXPECT_TRUE(view_.last.showManualForm && view_.last.showManualDivider) << "the manual fields open";
        // "80a" parses to port 0, so no test may start.
        presenter_->onEnableRequested(NetworkProxyForm{2, 0, "127.0.0.1", "80a"});
        return 0;
    });
    EXPECT_TRUE(log.tests.empty());
    onGui([&] {
        presenter_->onEnableRequested(form);
        return 0;
    });
    ASSERT_EQ(log.tests.size(), 1u);
    log.tests[0].second({false, log.tests[0].first});
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return view_.prompts().size(); }) == 1u; }));
    EXPECT_TRUE(log.saves.empty());
    EXPECT_EQ(onGui([&] { return view_.last.form; }), form);

    onGui([&] {
        presenter_->onEnableRequested(form);
        return 0;
    });
    ASSERT_EQ(log.tests.size(), 2u);
    log.tests[1].second({true, log.tests[1].first});
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return log.saves.size(); }) == 1u; }));
    onGui([&] {
        EXPECT_EQ(log.saves[0].first, formToConfig(form));
        EXPECT_EQ(reported.names(), std::vector<std::string>{"manual"}) << "the applied proxy only";
        EXPECT_TRUE(view_.last.showDisableButton && !view_.last.showEnableButton);
        // The applied proxy offers "enable" again only once its fields change.
        EXPECT_FALSE(view_.last.enableEnabled);
        NetworkProxyForm edited = form;
        // 1080 is in force, so 1081 makes the form differ and going back to 1080 makes it equal
        // again.
        edited.portText = "1081";
        presenter_->onFormEdited(edited);
        EXPECT_TRUE(view_.last.enableEnabled);
        presenter_->onFormEdited(form);
        EXPECT_FALSE(view_.last.enableEnabled);
        // Cancelling either confirmation changes nothing.
        presenter_->onModeSelected(0);
        presenter_->onDisableCancelled(1);
        // The selection had already moved to 0 when the question was asked; restore mode 1 brings
        // it back to the mode in force, 2.
        EXPECT_EQ(view_.last.form.settingType, 2);
        presenter_->onDisableRequested();
        presenter_->onDisableCancelled(0);
        EXPECT_EQ(log.saves.size(), 1u);
        presenter_->onDisableConfirmed();
        // In order: the failed test, the applied proxy, the question after selecting no proxy, the
        // question of the Disable button, and the saved disabling.
        EXPECT_EQ(view_.prompts(),
                  (std::vector<std::string>{"error 0", "notice 1", "confirm 1", "confirm 0", "notice 1"}));
        EXPECT_EQ(log.saves.size(), 2u);
        // Disabling saves the form's fields with only the mode set to 0, so the proxy can be
        // enabled again without retyping it.
        NetworkProxyConfig off = formToConfig(form);
        off.settingType = 0;
        EXPECT_EQ(log.saves.back().first, off);
        EXPECT_GT(log.saves.back().second, log.saves[0].second);
        // Selecting "No Proxy" while none is applied asks nothing.
        presenter_->onModeSelected(0);
        EXPECT_EQ(view_.prompts().size(), 5u);
        EXPECT_FALSE(view_.last.showManualForm || view_.last.showManualDivider) << "the manual fields close";
        return 0;
    });
}

// Request numbers start at 1: orvo_server's answer reads an absent
// "seq_no" as 0, so no request may carry 0.
TEST_F(NetworkSettingsTest, TheFirstRequestIsNumberedOne) {
    HookLog log;
    makePresenter(log.hooks(manualProxy("10.0.0.5", 3128)));
    onGui([&] {
        presenter_->onDisableRequested();
        // Save number 1; it changes the mode in force to None but keeps the fields. The enabling
        // request after it is test number 2, whose success leads to save 3.
        presenter_->onDisableConfirmed();
        presenter_->onEnableRequested(configToForm(manualProxy("10.0.0.5", 3128)));
        return 0;
    });
    ASSERT_EQ(log.tests.size(), 1u);
    log.tests[0].second({true, log.tests[0].first});
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return log.saves.size(); }) == 2u; }));
    EXPECT_EQ(log.saves[0].second, 1) << "the disabling save, the page's first request";
    EXPECT_EQ(log.saves[1].second, 3) << "after the Enable test, number 2";
}

// GSettings of a GNOME desktop (keyfile back-end) name the local CONNECT
// proxy; selecting "System Proxy" finds it, tests it against the local
// backend and hands it to orvo_server.
TEST_F(NetworkSettingsTest, SystemProxyFromGSettingsIsTestedAndSaved) {
    orvo_test::BusinessBackend backend;
    orvo_test::ConnectProxy connectProxy;
    if (!backend.ok() || !connectProxy.ok()) GTEST_SKIP() << "the local backend or proxy did not start";
    useBackend(backend, backend.directBaseUrl());
    const std::filesystem::path keyfile = dir_ / "config" / "glib-2.0" / "settings" / "keyfile";
    std::filesystem::create_directories(keyfile.parent_path());
    // GLib's keyfile back-end reads this layout: a group per settings path and values in GVariant
    // text, hence the quotes around strings and none around the port.
    std::ofstream(keyfile) << "[system/proxy]\nmode='manual'\nignore-hosts=['localhost', '*.lan']\n\n"
                           << "[system/proxy/http]\nhost='127.0.0.1'\nport=" << connectProxy.port() << "\n";
    environment_.set("GSETTINGS_BACKEND", "keyfile");
    environment_.set("XDG_CURRENT_DESKTOP", "GNOME");
    connectServer();
    // No hooks: detection, test and save all take the model's own route, from the desktop settings
    // to the server channel.
    makePresenter({});
    onGui([&] {
        presenter_->onModeSelected(1);
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return onGui([&] { return view_.prompts().size(); }) == 1u; }, std::chrono::seconds(20)));
    EXPECT_EQ(onGui([&] { return view_.prompts(); }), std::vector<std::string>{"notice 1"});
    nlohmann::json sent;
    ASSERT_TRUE(waitFor([&] {
        for (const std::string& payload : server_->received()) {
            auto j = nlohmann::json::parse(payload, nullptr, false);
            // Overwritten on each match, so the latest request is the one checked; sent stays null
            // until there is one.
            if (j.is_object() && j.value("cmd", 0) == 48) sent = j;
        }
        return !sent.is_null();
    }));
    EXPECT_EQ(sent["setting_type"], 1);
    EXPECT_EQ(sent["type"], 0);
    EXPECT_EQ(sent["host"], "127.0.0.1");
    EXPECT_EQ(sent["port"], connectProxy.port());
    // Shows that the verifying test went through the proxy named in the settings.
    EXPECT_FALSE(connectProxy.connectLog().empty());
}

}  // namespace
}  // namespace client_core::settings
