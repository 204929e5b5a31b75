#include "utils/http/http_async_client.h"

#include "tests/support/https_server.h"
#include "utils/log/log_test_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace utils {
namespace {

using orvo_test::HttpsServer;

int unusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Collects responses and the threads the completions ran on.
class Collector {
public:
    HttpAsyncClient::Completion completion() {
        return [this](const HttpResponse& response) {
            std::lock_guard lock(mutex_);
            responses_.push_back(response);
            threads_.insert(std::this_thread::get_id());
        };
    }
    std::vector<HttpResponse> responses() {
        std::lock_guard lock(mutex_);
        return responses_;
    }
    std::set<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::vector<HttpResponse> responses_;
    std::set<std::thread::id> threads_;
};

class HttpAsyncClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.ok()) {
            GTEST_SKIP() << "local HTTPS server unavailable: " << server_.error();
        }
    }

    HttpRequest request(const std::string& path) const {
        HttpRequest r;
        r.url = server_.url(path);
        r.verifyTls = false;
        return r;
    }

    HttpsServer server_;
    HttpAsyncClient client_;
    Collector collector_;
};

TEST_F(HttpAsyncClientTest, LifecycleAndReuse) {
    bool called = false;
    EXPECT_FALSE(client_.submit(request("/echo"), [&](const HttpResponse&) { called = true; }));
    client_.waitUntilIdle();  // not running: returns at once
    EXPECT_FALSE(called);

    ASSERT_TRUE(client_.start());
    EXPECT_TRUE(client_.start());
    EXPECT_TRUE(client_.isRunning());
    {
        orvo_test::StderrCapture capture;
        client_.stop();
        const std::string log = capture.finish();
        EXPECT_EQ(log.find("http_async_cleanup"), std::string::npos) << "nothing was dropped: " << log;
        EXPECT_NE(log.find("http_async_stop result=success"), std::string::npos) << log;
    }
    client_.stop();
    EXPECT_FALSE(client_.isRunning());
    EXPECT_FALSE(client_.submit(request("/echo"), collector_.completion()));
    client_.waitUntilIdle();

    ASSERT_TRUE(client_.start()) << "a stopped client starts again";
    ASSERT_TRUE(client_.submit(request("/status/204"), collector_.completion()));
    client_.waitUntilIdle();
    ASSERT_EQ(collector_.responses().size(), 1u);
    EXPECT_EQ(collector_.responses()[0].statusCode, 204);
}

TEST_F(HttpAsyncClientTest, ManyTransfersAtOnceFromTwoThreads) {
    ASSERT_TRUE(client_.start());
    constexpr int kPerThread = 20;
    auto submitSome = [&] {
        for (int i = 0; i < kPerThread; ++i) {
            EXPECT_TRUE(client_.submit(request("/delay/100"), collector_.completion()));
        }
    };
    std::thread first(submitSome);
    std::thread second(submitSome);
    first.join();
    second.join();
    client_.waitUntilIdle();

    const auto responses = collector_.responses();
    ASSERT_EQ(responses.size(), 2u * kPerThread);
    for (const HttpResponse& response : responses) {
        EXPECT_EQ(response.curlCode, 0) << response.error;
        EXPECT_EQ(response.body, "slept");
    }
    EXPECT_EQ(collector_.threads().size(), 1u) << "all completions on the worker thread";
    EXPECT_EQ(collector_.threads().count(std::this_thread::get_id()), 0u);
}

TEST_F(HttpAsyncClientTest, ManyRequestsAtOnceAllComplete) {
    // All run at the same time on one worker; none may be lost or left
    // waiting.
    ASSERT_TRUE(client_.start());
    constexpr int kRequests = 150;
    for (int i = 0; i < kRequests; ++i) {
        ASSERT_TRUE(client_.submit(request("/delay/200"), collector_.completion()));
    }
    client_.waitUntilIdle();
    const auto responses = collector_.responses();
    ASSERT_EQ(responses.size(), std::size_t{kRequests});
    for (const HttpResponse& response : responses) {
        EXPECT_EQ(response.statusCode, 200) << response.error;
    }
}

TEST(HttpAsyncClientConnections, RequestsShareFewConnectionsAndResumeTlsSessions) {
    // "/last" answers and closes its connection, so the request after it
    // needs a new connection, whose handshake resumes the shared session.
    HttpsServer::Options serverOptions;
    serverOptions.routesJson = R"({"/last": {"status": 200, "body": "x", "headers": [["Connection", "close"]]}})";
    HttpsServer server(serverOptions);
    if (!server.ok()) GTEST_SKIP() << "local HTTPS server unavailable: " << server.error();
    Collector collector;
    auto run = [&](HttpAsyncClient& client, const std::vector<std::string>& waves) {
        ASSERT_TRUE(client.start());
        for (const std::string& wave : waves) {
            HttpRequest request;
            request.verifyTls = false;
            const std::size_t bar = wave.find('*');
            request.url = server.url(wave.substr(0, bar));
            const int count = bar == std::string::npos ? 1 : std::stoi(wave.substr(bar + 1));
            for (int i = 0; i < count; ++i) ASSERT_TRUE(client.submit(request, collector.completion()));
            client.waitUntilIdle();
        }
    };
    HttpAsyncClient burst(HttpAsyncClientOptions{.maxConnectionsPerHost = 2, .maxConnections = 4});
    run(burst, {"/bytes/16*30"});
    HttpAsyncClient sequential(HttpAsyncClientOptions{.maxConnectionsPerHost = 1, .maxConnections = 1});
    run(sequential, {"/last", "/bytes/16"});

    const auto responses = collector.responses();
    ASSERT_EQ(responses.size(), 32u);
    for (const HttpResponse& response : responses) EXPECT_EQ(response.statusCode, 200) << response.error;
    const auto log = server.requestLog();
    ASSERT_EQ(log.size(), 32u);
    std::set<int> burstPorts;
    for (std::size_t i = 0; i < 30; ++i) burstPorts.insert(nlohmann::json::parse(log[i]).at("client_port").get<int>());
    EXPECT_LE(burstPorts.size(), 2u);
    const auto beforeClose = nlohmann::json::parse(log[30]);
    const auto afterClose = nlohmann::json::parse(log[31]);
    EXPECT_NE(beforeClose.at("client_port"), afterClose.at("client_port"));
    EXPECT_EQ(beforeClose.at("tls_session_reused"), false);
    EXPECT_EQ(afterClose.at("tls_session_reused"), true);
}

TEST_F(HttpAsyncClientTest, BodiesMethodsAndEncodings) {
    orvo_test::StderrCapture capture;
    ASSERT_TRUE(client_.start());
    HttpRequest emptyPost = request("/echo");
    emptyPost.method = "POST";
    HttpRequest getWithBody = request("/echo");
    getWithBody.body = "ignored";
    HttpRequest head = request("/bytes/5000");
    head.method = "HEAD";
    for (const HttpRequest& r : {emptyPost, getWithBody, head, request("/gzip?body=compressed%20text")}) {
        ASSERT_TRUE(client_.submit(r, collector_.completion()));
        client_.waitUntilIdle();  // one at a time keeps the order of the log
    }
    const auto responses = collector_.responses();
    ASSERT_EQ(responses.size(), 4u);
    for (const HttpResponse& response : responses) {
        EXPECT_EQ(response.curlCode, 0) << response.error;
        EXPECT_EQ(response.statusCode, 200);
    }
    EXPECT_TRUE(responses[2].body.empty()) << "HEAD gets no body";
    EXPECT_EQ(responses[3].body, "compressed text");

    const auto log = server_.requestLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_NE(log[0].find("[\"Content-Length\", \"0\"]"), std::string::npos) << log[0];
    EXPECT_EQ(log[0].find("Expect"), std::string::npos) << log[0];
    EXPECT_EQ(log[0].find("Content-Type"), std::string::npos) << "no form default: " << log[0];
    EXPECT_NE(log[1].find("\"body\": \"\""), std::string::npos) << "GET sends no body: " << log[1];
    EXPECT_NE(log[3].find("gzip"), std::string::npos) << "asks for gzip: " << log[3];
    // Transfers that went well leave no failure or retry of the loop behind.
    const std::string lines = capture.finish();
    EXPECT_EQ(lines.find("http_async_loop"), std::string::npos) << lines;
}

TEST_F(HttpAsyncClientTest, FailuresComeBackAsResponses) {
    ASSERT_TRUE(client_.start());
    HttpRequest refused;
    refused.url = "https://127.0.0.1:" + std::to_string(unusedPort()) + "/";
    HttpRequest redirected = request("/redirect/3");
    redirected.followRedirects = true;
    redirected.maxRedirects = 1;
    HttpRequest slow = request("/delay/3000");
    slow.timeoutMs = 200;
    for (const HttpRequest& r : {refused, redirected, slow}) {
        ASSERT_TRUE(client_.submit(r, collector_.completion()));
        client_.waitUntilIdle();
    }
    const auto responses = collector_.responses();
    ASSERT_EQ(responses.size(), 3u);
    const int expected[] = {CURLE_COULDNT_CONNECT, CURLE_TOO_MANY_REDIRECTS, CURLE_OPERATION_TIMEDOUT};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(responses[i].curlCode, expected[i]);
        EXPECT_EQ(responses[i].statusCode, -1);
        EXPECT_EQ(responses[i].error, curl_easy_strerror(static_cast<CURLcode>(expected[i])));
    }
}

TEST_F(HttpAsyncClientTest, ConnectIpReplacesTheHost) {
    ASSERT_TRUE(client_.start());
    HttpRequest r;
    r.url = "https://backend.invalid:" + std::to_string(server_.port()) + "/status/200";
    r.connectIp = "127.0.0.1";
    r.verifyTls = false;
    ASSERT_TRUE(client_.submit(r, collector_.completion()));
    client_.waitUntilIdle();
    ASSERT_EQ(collector_.responses().size(), 1u);
    EXPECT_EQ(collector_.responses()[0].curlCode, 0) << collector_.responses()[0].error;
    EXPECT_EQ(collector_.responses()[0].statusCode, 200);
}

TEST_F(HttpAsyncClientTest, StopDropsTransfersInFlightAndWakesWaiters) {
    ASSERT_TRUE(client_.start());
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(client_.submit(request("/delay/10000"), collector_.completion()));
    }
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        client_.waitUntilIdle();
        woke = true;
    });
    // Wait until the server has seen every request, so they are in flight.
    for (int i = 0; i < 500 && server_.requestLog().size() < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    orvo_test::StderrCapture capture;
    client_.stop();
    waiter.join();
    const std::string log = capture.finish();
    EXPECT_NE(log.find("http_async_cleanup result=requests_discarded pending_count=0 active_count=5 ("),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("http_async_stop result=success"), std::string::npos) << log;
    EXPECT_TRUE(woke);
    EXPECT_TRUE(collector_.responses().empty()) << "no completion after stop";
    EXPECT_FALSE(client_.isRunning());
}

// An empty completion is no failure; a throwing one is logged by kind and
// the loop goes on.
TEST_F(HttpAsyncClientTest, ThrowingCompletionDoesNotStopTheLoop) {
    ASSERT_TRUE(client_.start());
    orvo_test::StderrCapture capture;
    ASSERT_TRUE(client_.submit(request("/status/200"), HttpAsyncClient::Completion{}));
    client_.waitUntilIdle();
    EXPECT_EQ(capture.text().find("http_async_completion"), std::string::npos) << capture.text();
    ASSERT_TRUE(client_.submit(request("/status/200"), [](const HttpResponse&) { throw std::runtime_error("x"); }));
    client_.waitUntilIdle();
    ASSERT_TRUE(client_.submit(request("/status/200"), [](const HttpResponse&) { throw 7; }));
    client_.waitUntilIdle();
    ASSERT_TRUE(client_.submit(request("/status/200"), collector_.completion()));
    client_.waitUntilIdle();
    EXPECT_EQ(collector_.responses().size(), 1u);
    const std::string log = capture.finish();
    EXPECT_NE(log.find("http_async_completion result=failed reason=exception ["), std::string::npos) << log;
    EXPECT_NE(log.find("http_async_completion result=failed reason=unknown_exception ["), std::string::npos) << log;
}

// Waiting on the worker for the worker would never end: it is refused there.
TEST_F(HttpAsyncClientTest, WaitingFromACompletionReturnsAtOnce) {
    ASSERT_TRUE(client_.start());
    orvo_test::StderrCapture capture;
    ASSERT_TRUE(client_.submit(request("/status/200"), [&](const HttpResponse& response) {
        client_.waitUntilIdle();
        collector_.completion()(response);
    }));
    client_.waitUntilIdle();
    ASSERT_EQ(collector_.responses().size(), 1u);
    EXPECT_NE(capture.finish().find("http_async_wait result=rejected reason=worker_thread"), std::string::npos);
}

TEST_F(HttpAsyncClientTest, CompletionMaySubmitAndStop) {
    ASSERT_TRUE(client_.start());
    std::atomic<int> completions{0};
    ASSERT_TRUE(client_.submit(request("/status/200"), [&](const HttpResponse&) {
        ++completions;
        EXPECT_TRUE(client_.submit(request("/status/201"), [&](const HttpResponse& second) {
            EXPECT_EQ(second.statusCode, 201);
            ++completions;
            client_.stop();
        }));
    }));
    for (int i = 0; i < 1000 && client_.isRunning(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(client_.isRunning());
    EXPECT_EQ(completions.load(), 2);
}

}  // namespace
}  // namespace utils
