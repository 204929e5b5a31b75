#include "shared/business/business_api/zrb_http_manager.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>
#include <nlohmann/json.hpp>

#include "shared/business/business_api/business_test_fixture.h"
#include "platform/network_interfaces.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "shared/business/environment/environment.h"
#include "tests/support/business_exchange.h"
#include "tests/support/https_server.h"
#include "utils/log/log_test_util.h"
#include "utils/string/string_utils.h"
#include "utils/thread_runtime/thread_pool.h"

namespace shared::business_api {
namespace {

using testing::BackendTest;
using testing::Delivery;

class ProxyWritableEnvironment : public ::testing::Environment {
public:
    void SetUp() override { NetworkProxyManager::init(ProxyManagerMode::Writable); }
};
[[maybe_unused]] const auto* const kProxyEnvironment =
    ::testing::AddGlobalTestEnvironment(new ProxyWritableEnvironment);

class HttpManagerTest : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        NetworkProxyManager::instance().getConfig(true);  // this test's (empty) machine directory
        manager_ = std::make_unique<ZrbHttpManager>([this](std::function<void()> task) {
            return pool_.post(std::move(task));
        });
        manager_->init(false);
        ASSERT_TRUE(manager_->isInitialized());
    }

    void TearDown() override {
        if (manager_) {
            manager_->stop();
        }
        BackendTest::TearDown();
    }

    ZrbHttpResponse send(ZrbHttpRequest request) {
        Delivery<ZrbHttpResponse> reply;
        manager_->sendRequest2(request, [&reply](const ZrbHttpResponse& r) { reply.set(r); }, true, false);
        auto result = reply.wait();
        EXPECT_TRUE(result.has_value()) << "no reply delivered";
        return result.value_or(ZrbHttpResponse{});
    }

    static ZrbHttpRequest getRequest(const std::string& path) {
        ZrbHttpRequest request;
        request.setUrl(path);
        request.setMethod("GET");
        return request;
    }

    std::vector<nlohmann::json> loggedRequests() const {
        std::vector<nlohmann::json> result;
        for (const std::string& line : backend_->requestLog()) {
            result.push_back(nlohmann::json::parse(line));
        }
        return result;
    }

    utils::ThreadPool pool_;
    std::unique_ptr<ZrbHttpManager> manager_;
};

TEST_F(HttpManagerTest, SignedRequestWithNonceGetsVerifiedReplyDirectly) {
    ZrbHttpRequest request = getRequest("/api/v1/user/info?x=1");
    ASSERT_TRUE(appendNonceHeader(request));
    const ZrbHttpResponse reply = send(request);

    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(findReplyHeader(reply.headers, "X-Param-Nonce"), request.nonce());
    const auto requests = loggedRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0]["sign_ok"].get<bool>()) << requests[0].dump();
    EXPECT_EQ(requests[0]["path"], "/api/v1/user/info?x=1");
}

TEST_F(HttpManagerTest, SignedRequestGoesThroughConfiguredProxy) {
    orvo_test::ConnectProxy proxy;
    ASSERT_TRUE(proxy.ok()) << proxy.error();
    ProxyConfig config;
    config.settingType = static_cast<std::int32_t>(ProxySettingType::Manual);
    config.type = static_cast<std::int32_t>(ProxyType::Http);
    config.host = "127.0.0.1";
    config.port = static_cast<std::uint16_t>(proxy.port());
    std::string error;
    ASSERT_TRUE(NetworkProxyManager::instance().updateConfig(config, &error)) << error;

    ZrbHttpRequest request = getRequest("/api/v1/user/info");
    ASSERT_TRUE(appendNonceHeader(request));
    const ZrbHttpResponse reply = send(request);

    EXPECT_EQ(reply.status, 200) << reply.body;
    ASSERT_EQ(proxy.connectLog().size(), 1u);
    EXPECT_EQ(proxy.connectLog()[0], "127.0.0.1:" + std::to_string(backend_->port()));
    EXPECT_TRUE(loggedRequests().at(0)["sign_ok"].get<bool>());

    config.bypass = "*.orvo.test";
    ASSERT_TRUE(NetworkProxyManager::instance().updateConfig(config, &error)) << error;
    EXPECT_EQ(send(getRequest("/api/v1/device/list")).status, 200);
    EXPECT_EQ(proxy.connectLog().size(), 1u) << "a bypassed host is reached directly";
}

// A loopback port that refuses connections: bound, never listening.
class RefusingPort {
public:
    RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~RefusingPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    std::uint16_t port() const { return port_; }

private:
    int fd_;
    std::uint16_t port_ = 0;
};

// Request log lines name the proxy's type, here on the transport failure at
// a proxy that refuses connections.
TEST_F(HttpManagerTest, RequestLogLinesNameTheProxyType) {
    RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    const std::pair<ProxyType, std::string> cases[] = {
        {ProxyType::Http, "http"}, {ProxyType::Https, "https"}, {ProxyType::Socks5, "socks5"}};
    for (const auto& [type, text] : cases) {
        ProxyConfig config;
        config.settingType = static_cast<std::int32_t>(ProxySettingType::Manual);
        config.type = static_cast<std::int32_t>(type);
        config.host = "127.0.0.1";
        config.port = refusing.port();
        std::string error;
        ASSERT_TRUE(NetworkProxyManager::instance().updateConfig(config, &error)) << error;
        orvo_test::StderrCapture capture;
        EXPECT_NE(send(getRequest("/api/v1/device/list")).status, 200) << text;
        const std::string log = capture.finish();
        EXPECT_NE(log.find(" proxy_type=" + text + " proxy_host=127.0.0.1 proxy_port=" + std::to_string(refusing.port())),
                  std::string::npos)
            << text << "\n" << log;
    }
}

TEST_F(HttpManagerTest, FailedReplyCheckBecomesSecurityFailure) {
    struct Case {
        const char* name;
        const char* faults;
        bool withNonce;
        int expectedStatus;
    };
    const Case cases[] = {
        {"bad signature", R"({"/api/v1/user/info": {"kind": "bad_signature", "count": -1}})", true, -1},
        {"no check without nonce", R"({"/api/v1/user/info": {"kind": "bad_signature", "count": -1}})", false, 200},
        {"5xx still checked and delivered", R"({"/api/v1/user/info": {"kind": "status", "status": 503}})", true, 503},
    };
    for (const Case& c : cases) {
        backend_->setFaults(c.faults);
        ZrbHttpRequest request = getRequest("/api/v1/user/info");
        if (c.withNonce) {
            ASSERT_TRUE(appendNonceHeader(request));
        }
        const ZrbHttpResponse reply = send(request);
        EXPECT_EQ(reply.status, c.expectedStatus) << c.name;
        if (c.expectedStatus == -1) {
            EXPECT_EQ(reply.body, "Security Verification Failed") << c.name;
        }
    }
}

TEST_F(HttpManagerTest, TransportFailuresMoveToNextAddress) {
    backend_->setFaults(R"({"/api/v1/device/list": {"kind": "reset", "count": 2}})");
    const ZrbHttpResponse reply = send(getRequest("/api/v1/device/list"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(manager_->currentIndex(), 2);
    EXPECT_EQ(loggedRequests().size(), 3u);

    // On the last address there is no further retry (libcurl itself may
    // repeat a request once when a reused connection turns out dead).
    backend_->setFaults(R"({"/api/v1/device/list": {"kind": "reset", "count": -1}})");
    EXPECT_EQ(send(getRequest("/api/v1/device/list")).status, -1);
    EXPECT_LE(loggedRequests().size(), 5u);
    EXPECT_EQ(manager_->currentIndex(), 2);
}

TEST_F(HttpManagerTest, WholeUrlIsNeverRetried) {
    backend_->setFaults(R"({"/api/v1/event/report/batch": {"kind": "reset", "count": 1}})");
    ZrbHttpRequest request;
    request.setUrl(backend_->directBaseUrl() + "/api/v1/event/report/batch");
    request.setMethod("POST");
    EXPECT_EQ(send(request).status, -1);
    EXPECT_EQ(loggedRequests().size(), 1u);
    EXPECT_EQ(manager_->currentIndex(), 0);
}

// Whole addresses come from replies and peers: https only, and a reply
// past the request's cap fails like a transport failure.
TEST_F(HttpManagerTest, WholeUrlsAreHttpsOnlyAndRepliesPastTheirCapFail) {
    backend_->setFaults(R"({"/api/v1/b": {"kind": "non_json"}})");
    struct Case {
        const char* what;
        std::string url;
        std::int64_t cap;
        std::int32_t status;
    };
    const std::string page = backend_->directBaseUrl() + "/api/v1/b";
    const Case cases[] = {
        {"a local file", "file:///etc/passwd", utils::kDefaultMaxResponseBytes, -1},
        {"a reply past its cap", page, 10, -1},
        {"a reply within its cap", page, 21, 200},
    };
    for (const Case& c : cases) {
        ZrbHttpRequest request(true);
        request.setUrl(c.url);
        request.setMethod("GET");
        request.setMaxReplyBytes(c.cap);
        const ZrbHttpResponse reply = send(request);
        EXPECT_EQ(reply.status, c.status) << c.what;
        if (c.status == -1) { EXPECT_TRUE(reply.body.empty()) << c.what; }
    }
}

TEST_F(HttpManagerTest, SwitchDisabledMeansNoRetry) {
    manager_->stop();
    manager_->init(true);
    backend_->setFaults(R"({"/api/v1/device/list": {"kind": "reset", "count": 1}})");
    EXPECT_EQ(send(getRequest("/api/v1/device/list")).status, -1);
    EXPECT_EQ(manager_->currentIndex(), 0);
}

TEST_F(HttpManagerTest, RecordHeadersDecideWhatIsSent) {
    ZrbHttpRequest request = getRequest("/api/v1/x");
    request.setMethod("POST");
    request.setBody("body");
    request.setContentType("application/json");
    request.addHeader("Content-Type", "text/plain");
    request.addHeader("Content-Length", "999");
    ASSERT_EQ(send(request).status, 200);
    int contentTypes = 0;
    const nlohmann::json sent = loggedRequests().at(0);
    for (const auto& header : sent["headers"]) {
        const std::string name = header[0];
        if (name == "Content-Type") {
            ++contentTypes;
            EXPECT_EQ(header[1], "text/plain");
        }
        if (name == "Content-Length") {
            EXPECT_EQ(header[1], "4");
        }
    }
    EXPECT_EQ(contentTypes, 1);
    EXPECT_TRUE(sent["sign_ok"].get<bool>());
}

TEST_F(HttpManagerTest, ErrorStatusAndNonJsonArePassedThrough) {
    backend_->setFaults(R"({"/api/v1/a": {"kind": "status", "status": 404}, "/api/v1/b": {"kind": "non_json"}})");
    EXPECT_EQ(send(getRequest("/api/v1/a")).status, 404);
    const ZrbHttpResponse nonJson = send(getRequest("/api/v1/b"));
    EXPECT_EQ(nonJson.status, 200);
    EXPECT_EQ(nonJson.body, "<html>not json</html>");
}

// The summary line of a reply calls 200 to 399 a success and names the
// status; 400 is the first failed one. Event reports get no summary line.
TEST_F(HttpManagerTest, TheSummaryLineCallsTwoHundredToThreeNinetyNineASuccess) {
    backend_->setFaults(R"({"/api/v1/s399": {"kind": "status", "status": 399},
                            "/api/v1/s400": {"kind": "status", "status": 400}})");
    orvo_test::StderrCapture capture;
    EXPECT_EQ(send(getRequest("/api/v1/device/list")).status, 200);
    EXPECT_EQ(send(getRequest("/api/v1/s399")).status, 399);
    EXPECT_EQ(send(getRequest("/api/v1/s400")).status, 400);
    EXPECT_EQ(send(getRequest("/api/v1/event/report")).status, 200);
    const std::string log = capture.finish();
    auto summaryOf = [&log](const std::string& path) {
        for (const std::string& line : utils::string::split(log, "\n")) {
            if (line.find("http_request result=") != std::string::npos &&
                line.find(" path=" + path + " http_code=") != std::string::npos) {
                return line;
            }
        }
        return std::string();
    };
    const struct {
        const char* path;
        const char* result;
    } cases[] = {
        {"/api/v1/device/list", "http_request result=success "},
        {"/api/v1/s399", "http_request result=success "},
        {"/api/v1/s400", "http_request result=failed stage=response_summary "},
    };
    for (const auto& c : cases) {
        const std::string line = summaryOf(c.path);
        EXPECT_NE(line.find(c.result), std::string::npos) << c.path << ": " << line;
    }
    EXPECT_EQ(summaryOf("/api/v1/event/report"), "");
}

// A reply as large as the cap reaches its caller whole; its log line
// carries only the start of it.
TEST_F(HttpManagerTest, LoggedReplyBodiesAreCut) {
    const std::string large = std::string(1024 * 1024, 'a') + "tail-of-the-body";
    backend_->setRoutes(orvo_test::routesJson({{"/api/v1/large", 200, 0, "", "", large},
                                               {"/api/v1/small", 200, 0, "", "", std::string("small-body")}}));
    orvo_test::StderrCapture capture;
    EXPECT_EQ(send(getRequest("/api/v1/large")).body, large);
    EXPECT_EQ(send(getRequest("/api/v1/small")).body, "small-body");
    const std::string log = capture.finish();
    EXPECT_NE(log.find("response_body=small-body"), std::string::npos);
    const std::size_t start = log.find("response_body=aaaa");
    ASSERT_NE(start, std::string::npos);
    const std::size_t end = log.find_first_not_of('a', start + std::string("response_body=").size());
    EXPECT_EQ(end - start - std::string("response_body=").size(), 64u * 1024);
    EXPECT_EQ(log.find("tail-of-the-body"), std::string::npos);
}

// A query may carry a token: request log lines name the bare path, on
// success, on an error status and on transport failures alike.
TEST_F(HttpManagerTest, LoggedPathsLeaveOutTheQuery) {
    backend_->setFaults(R"({"/api/v1/a": {"kind": "status", "status": 404},
                            "/api/v1/b": {"kind": "reset", "count": -1}})");
    orvo_test::StderrCapture capture;
    EXPECT_EQ(send(getRequest("/api/v1/device/list?token=secret-token-1&page=2")).status, 200);
    EXPECT_EQ(send(getRequest("/api/v1/a?token=secret-token-2")).status, 404);
    EXPECT_EQ(send(getRequest("/api/v1/b?token=secret-token-3")).status, -1);
    const std::string log = capture.finish();
    for (const char* path : {"path=/api/v1/device/list ", "path=/api/v1/a ", "path=/api/v1/b "}) {
        EXPECT_NE(log.find(path), std::string::npos) << path << " missing";
    }
    EXPECT_EQ(log.find("secret-token"), std::string::npos) << log;
    EXPECT_EQ(log.find("page=2"), std::string::npos) << log;
}

TEST_F(HttpManagerTest, EveryRefusedOrDiscardedRequestEndsInCallback) {
    // Empty URL.
    EXPECT_EQ(send(ZrbHttpRequest()).status, -1);

    // A request in flight when the manager stops.
    backend_->setFaults(R"({"/api/v1/slow": {"kind": "delay", "delay_ms": 3000}})");
    Delivery<ZrbHttpResponse> reply;
    ZrbHttpRequest slow = getRequest("/api/v1/slow");
    manager_->sendRequest2(slow, [&reply](const ZrbHttpResponse& r) { reply.set(r); }, true, false);
    // In flight: the backend has it and holds its answer back.
    ASSERT_TRUE(orvo_test::waitForRequestCount(*backend_, 1).has_value());
    manager_->stop();
    const auto stopped = reply.wait(std::chrono::seconds(5));
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(stopped->status, -1);

    // Not initialised any more.
    EXPECT_EQ(send(getRequest("/api/v1/device/list")).status, -1);
    EXPECT_EQ(reply.count(), 1) << "exactly one delivery";

    // A request without a nonce where one is needed is never sent.
    manager_->init(false);
    ZrbHttpRequest unsendable = getRequest("/api/v1/user/info");
    unsendable.markUnsendable();
    EXPECT_EQ(send(unsendable).status, -1);

    // Nor is one that cannot be signed.
    const BackendSettings saved = currentBackendSettings();
    BackendSettings keyless = saved;
    keyless.signingKey.clear();
    setBackendSettings(keyless);
    const int unsigned_ = send(getRequest("/api/v1/device/list")).status;
    setBackendSettings(saved);
    EXPECT_EQ(unsigned_, -1);
    EXPECT_EQ(loggedRequests().size(), 1u) << "only the slow request reached the backend";
}

TEST_F(HttpManagerTest, RefusedDeliveryStillReachesCallback) {
    ZrbHttpManager refusing([](std::function<void()>) { return false; });
    refusing.init(false);
    Delivery<int> status;
    ZrbHttpRequest request = getRequest("/api/v1/device/list");
    refusing.sendRequest2(request, [&status](const ZrbHttpResponse& r) { status.set(r.status); }, false, false);
    EXPECT_EQ(status.wait(), 200);
    refusing.stop();
}

TEST_F(HttpManagerTest, LongPollBlocksUntilReply) {
    ZrbHttpRequest request = getRequest("/api/v1/device/list");
    int status = 0;
    manager_->sendLongPollRequest(request, [&status](const ZrbHttpResponse& r) { status = r.status; }, false);
    EXPECT_EQ(status, 200);
}

// The push channel's long poll answers its caller also when it is never
// sent or the manager stops under it.
TEST_F(HttpManagerTest, EveryRefusedOrCancelledLongPollEndsInItsCallback) {
    ZrbHttpRequest unsendable = getRequest("/api/v1/user/info");
    unsendable.markUnsendable();
    std::optional<int> refused;
    manager_->sendLongPollRequest(unsendable, [&refused](const ZrbHttpResponse& r) { refused = r.status; }, false);
    EXPECT_EQ(refused, -1);

    backend_->setFaults(R"({"/api/v1/slow": {"kind": "delay", "delay_ms": 5000}})");
    Delivery<ZrbHttpResponse> cancelled;
    std::thread poller([&] {
        ZrbHttpRequest slow = getRequest("/api/v1/slow");
        manager_->sendLongPollRequest(slow, [&cancelled](const ZrbHttpResponse& r) { cancelled.set(r); }, false);
    });
    ASSERT_TRUE(orvo_test::waitForRequestCount(*backend_, 1).has_value());
    const auto stoppedAt = std::chrono::steady_clock::now();
    manager_->stop();
    const auto reply = cancelled.wait(std::chrono::seconds(4));
    poller.join();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, std::chrono::seconds(4)) << "not the backend's late answer";
    EXPECT_EQ(cancelled.count(), 1);

    std::optional<int> afterStop;
    ZrbHttpRequest late = getRequest("/api/v1/device/list");
    manager_->sendLongPollRequest(late, [&afterStop](const ZrbHttpResponse& r) { afterStop = r.status; }, false);
    EXPECT_EQ(afterStop, -1);
    EXPECT_EQ(loggedRequests().size(), 1u) << "only the slow poll reached the backend";
}

TEST_F(HttpManagerTest, EveryHundredthRequestReturnsToFirstAddress) {
    ASSERT_TRUE(manager_->switchAddress(1, 0));
    std::atomic<int> replies{0};
    Delivery<bool> allDone;
    const auto sendMany = [&](int count) {
        for (int i = 0; i < count; ++i) {
            ZrbHttpRequest request = getRequest("/api/v1/device/list");
            manager_->sendRequest2(request, [&](const ZrbHttpResponse&) {
                if (++replies == 100) {
                    allDone.set(true);
                }
            }, false, false);
        }
    };
    sendMany(99);
    EXPECT_EQ(manager_->currentIndex(), 1);
    sendMany(1);
    EXPECT_EQ(manager_->currentIndex(), 0);
    EXPECT_EQ(manager_->generation(), 1);
    EXPECT_TRUE(allDone.wait().has_value());
    EXPECT_FALSE(manager_->switchAddress(2, 0)) << "a switch from before the reset";

    // On the first address already, the hundredth request resets nothing.
    Delivery<bool> againDone;
    std::atomic<int> again{0};
    for (int i = 0; i < 100; ++i) {
        ZrbHttpRequest request = getRequest("/api/v1/device/list");
        manager_->sendRequest2(request, [&](const ZrbHttpResponse&) {
            if (++again == 100) againDone.set(true);
        }, false, false);
    }
    EXPECT_EQ(manager_->generation(), 1);
    EXPECT_TRUE(againDone.wait().has_value());
}

TEST(HttpManagerAddressTest, TransferTimeouts) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, 30000}, {-5, 30000}, {1, 1}, {1001, 2}, {65000000, 65000}, {40000000000, 30000000}};
    for (const auto& [us, ms] : cases) {
        EXPECT_EQ(transferTimeoutMs(us), ms) << us;
    }
}

TEST(HttpManagerAddressTest, TransportCodesThatMoveToTheNextAddress) {
    for (const std::int32_t code : {5, 7, 28, 35, 52, 55, 56, 60}) EXPECT_TRUE(isRetryableTransportCode(code)) << code;
    for (const std::int32_t code : {0, 1, 3, 4, 8, 27, 29, 34, 36, 47, 51, 53, 54, 57, 58, 59, 61, 63}) {
        EXPECT_FALSE(isRetryableTransportCode(code)) << code;
    }
    EXPECT_EQ(isRetryableTransportCode(6), platform::hasActiveIpv4Interface());
}

// The three base addresses: production, the CDN, and production again
// through its fixed address (the test deployment's in a test environment).
TEST(HttpManagerAddressTest, BaseAddressesComeFromTheBackendSettings) {
    const BackendSettings saved = currentBackendSettings();
    BackendSettings settings = saved;
    settings.productionBaseUrl = "https://prod.example";
    settings.cdnBaseUrl = "https://cdn.example";
    settings.primaryConnectIp = "192.0.2.1";
    settings.cdnConnectIp = "192.0.2.2";
    settings.productionConnectIp = "192.0.2.3";
    settings.testConnectIp = "192.0.2.4";
    setBackendSettings(settings);
    const char* before = std::getenv("TEST_SERVER_IP");
    const std::optional<std::string> savedTestServer = before ? std::optional<std::string>(before) : std::nullopt;
    for (const bool test : {false, true}) {
        if (test) {
            ::setenv("TEST_SERVER_IP", "192.0.2.9", 1);
        } else {
            ::unsetenv("TEST_SERVER_IP");
        }
        const bool inTest = shared::environment::isTestEnvironment();
        if (test) { ASSERT_TRUE(inTest); }
        ZrbHttpManager manager([](std::function<void()>) { return false; });
        const auto addresses = manager.addresses();
        ASSERT_EQ(addresses.size(), 3u);
        EXPECT_EQ(addresses[0].url, "https://prod.example");
        EXPECT_EQ(addresses[0].connectIp, "192.0.2.1");
        EXPECT_EQ(addresses[1].url, "https://cdn.example");
        EXPECT_EQ(addresses[1].connectIp, "192.0.2.2");
        EXPECT_EQ(addresses[2].url, "https://prod.example");
        EXPECT_EQ(addresses[2].connectIp, inTest ? "192.0.2.4" : "192.0.2.3");
    }
    if (savedTestServer) {
        ::setenv("TEST_SERVER_IP", savedTestServer->c_str(), 1);
    } else {
        ::unsetenv("TEST_SERVER_IP");
    }
    setBackendSettings(saved);
}

// Settings changed between construction and the first init are the ones used.
TEST(HttpManagerAddressTest, InitTakesTheAddressesOfTheCurrentSettings) {
    const BackendSettings saved = currentBackendSettings();
    ZrbHttpManager manager([](std::function<void()>) { return false; });
    BackendSettings settings = saved;
    settings.cdnBaseUrl = "https://cdn-later.example";
    settings.cdnConnectIp = "192.0.2.7";
    setBackendSettings(settings);
    manager.init(false);
    ASSERT_TRUE(manager.isInitialized());
    const auto addresses = manager.addresses();
    setBackendSettings(saved);
    manager.stop();
    ASSERT_EQ(addresses.size(), 3u);
    EXPECT_EQ(addresses[1].url, "https://cdn-later.example");
    EXPECT_EQ(addresses[1].connectIp, "192.0.2.7");
}

TEST(HttpManagerAddressTest, SwitchOnlyMovesForwardWithinGeneration) {
    ZrbHttpManager manager([](std::function<void()>) { return false; });
    EXPECT_FALSE(manager.switchAddress(3, 0));
    EXPECT_FALSE(manager.switchAddress(-1, 0));
    EXPECT_TRUE(manager.switchAddress(1, 0));
    EXPECT_FALSE(manager.switchAddress(1, 0));
    EXPECT_FALSE(manager.switchAddress(2, 5)) << "a switch decided before a reset changes nothing";
    EXPECT_EQ(manager.currentIndex(), 1);
}

TEST(HttpManagerAddressTest, RejectionWithoutInitRunsCallbackDirectlyWithoutDispatcher) {
    ZrbHttpManager manager(nullptr);
    manager.init(false);
    EXPECT_FALSE(manager.isInitialized());
    int status = 0;
    ZrbHttpRequest request;
    request.setUrl("/api/v1/device/list");
    orvo_test::StderrCapture capture;
    manager.sendRequest2(request, [&status](const ZrbHttpResponse& r) { status = r.status; }, true, false);
    const std::string logged = capture.finish();
    EXPECT_EQ(status, -1);
    EXPECT_NE(logged.find("http_request result=rejected reason=not_initialized"), std::string::npos);
    EXPECT_EQ(logged.find("http_callback_dispatch"), std::string::npos) << "no dispatcher is not a refusal";
}

}  // namespace
}  // namespace shared::business_api
