#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/tcp_socket.h"
#include "server_core/support/wol/router_model.h"
#include "server_core/support/wol/test_http_request_head.h"
#include "server_core/support/wol/test_network_namespace.h"
#include "server_core/support/wol/wake_on_lan_common.h"
#include "utils/log/log_test_util.h"

namespace host {
namespace {

using namespace std::chrono_literals;

TEST(RouterDiscoveryTest, PluginReplies) {
    struct Case {
        const char* body;
        bool ok;
        const char* type;
        const char* sn;
        const char* model;
    };
    const Case cases[] = {
        {"type:tplink\nsn:123\nmodel:AX55", true, "tplink", "123", "AX55"},
        {"x:1\r\ntype:tp\r\nsn: 9 \r\nmodel:M\r\nother:2\r\n", true, "tp", " 9 ", "M"},
        {"type:a\nsn:1\nmodel:old\nmodel:new", true, "a", "1", "new"},
        {"no colon here\ntype:t\nsn:1\nmodel:M", true, "t", "1", "M"},
        {"type:tplink\nsn:\nmodel:X", false, "", "", ""},
        {"sn:1\nmodel:X", false, "", "", ""},
        {"type\nsn:1\nmodel:X", false, "", "", ""},
        {"type:tplink\nsn:1", false, "", "", ""},
        {"Type:tplink\nsn:1\nmodel:X", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (const Case& c : cases) {
        shared::business_api::RuDozData data{"keep", "keep", "keep"};
        orvo_test::StderrCapture capture;
        EXPECT_EQ(parseRouterPluginReply(c.body, &data), c.ok) << c.body;
        EXPECT_EQ(capture.finish().find("Invalid response format") == std::string::npos, c.ok) << c.body;
        if (c.ok) {
            EXPECT_EQ(data.type, c.type);
            EXPECT_EQ(data.sn, c.sn);
            EXPECT_EQ(data.model, c.model);
        } else {
            EXPECT_EQ(data.model, "keep");
        }
    }
    EXPECT_EQ(makeRouterPluginUrl("192.168.1.1"), "http://192.168.1.1:16363/router");
    EXPECT_EQ(makeRouterPluginUrl(""), "");
    EXPECT_EQ(businessResultCode(200, 5), 5);
    EXPECT_EQ(businessResultCode(502, 0), 502);
    EXPECT_EQ(businessResultCode(200, 0), 0);
    EXPECT_EQ(businessResultCode(502, 7), 7);
}

TEST(RouterDiscoveryTest, TextExtraction) {
    const std::string response =
        "HTTP/1.1 200 OK\r\nCache-Control: max-age=120\r\nlocation:  http://x/a.xml \r\nUSN: uuid:1";
    EXPECT_EQ(extractHttpHeader(response, "LOCATION"), "http://x/a.xml");
    EXPECT_EQ(extractHttpHeader(response, "usn"), "uuid:1");
    EXPECT_EQ(extractHttpHeader(response, "ST"), "");
    EXPECT_EQ(extractXmlElement("<root><manufacturer>\n ACME \n</manufacturer></root>", "manufacturer"), "ACME");
    EXPECT_EQ(extractXmlElement("<modelName a=\"1\">X</modelName>", "modelName"), "");
    EXPECT_EQ(extractXmlElement("<modelName>X", "modelName"), "");
    EXPECT_EQ(extractReplyField("code:0\r\ntype: TPLink \r\nsn:1", "type"), "TPLink");
    EXPECT_EQ(extractReplyField("code:0", "model"), "");
    // A value runs to the next CR LF; a bare LF inside it is part of it.
    EXPECT_EQ(extractHttpHeader("HTTP/1.1 200 OK\r\nUSN: uuid:1\nx \r\nST: a", "USN"), "uuid:1\nx");
    EXPECT_EQ(extractReplyField("code:0\r\nsn: 12\n34 \r\nmodel:X", "sn"), "12\n34");
    EXPECT_EQ(extractReplyField("code:0\r\ntype:TPLink\r\n", "Type"), "") << "field keys are case-sensitive";

    struct Location {
        const char* text;
        const char* host;
        const char* port;
        const char* path;
    };
    const Location locations[] = {
        {"http://192.168.1.1:5000/rootDesc.xml", "192.168.1.1", "5000", "/rootDesc.xml"},
        {"http://192.168.1.1/rootDesc.xml", "192.168.1.1", "80", "/rootDesc.xml"},
        {"http://192.168.1.1:5000", "192.168.1.1", "5000", "/"},
    };
    for (const Location& l : locations) {
        std::string host, port, path;
        ASSERT_TRUE(splitLocation(l.text, host, port, path));
        EXPECT_EQ(host, l.host);
        EXPECT_EQ(port, l.port);
        EXPECT_EQ(path, l.path);
    }
    std::string host, port, path;
    EXPECT_FALSE(splitLocation("192.168.1.1/x", host, port, path));

    EXPECT_EQ(matchCgiModel("var Product_Type = 'RB1'; hardwareVersion : 'HW2'"), "HW2");
    EXPECT_EQ(matchCgiModel("hardwareVersion: \"HW2\"; var proName=\"PN\""), "PN");
    EXPECT_EQ(matchCgiModel("var Product_Type=\"R'\""), "R");  // either quote ends the value
    EXPECT_EQ(matchCgiModel(std::string(300000, 'x')), "");
    EXPECT_EQ(matchCgiModel("hardwareVersion:''; hardwareVersion \t:\n'HW3'"), "HW3")
        << "an empty value is passed over";
    EXPECT_EQ(matchCgiModel("varProduct_Type\v=\f\"R1\""), "R1");
    EXPECT_EQ(matchCgiModel("var Product_Type = R1; var proName = 'PN'"), "PN");
    EXPECT_EQ(matchCgiModel("hardwareVersion: 'HW"), "");
}

// A router's web server on loopback: answers each GET with the page of its
// path (404 for any other) and records the paths asked for.
class RouterPages {
public:
    struct Page {
        int status;
        std::string body;
    };
    explicit RouterPages(std::map<std::string, Page> pages, std::string address = "127.0.0.1", std::uint16_t port = 0)
        : pages_(std::move(pages)), address_(std::move(address)) {
        EXPECT_TRUE(listener_.bind(address_, port));
        EXPECT_TRUE(listener_.listen(8));
        std::string bound;
        listener_.localAddress(bound, port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~RouterPages() {
        stop_ = true;
        platform::TcpSocket wake(platform::SocketFamily::IPv4);
        wake.connect(address_, port_);
        thread_.join();
    }
    std::string gateway() const { return address_ + ":" + std::to_string(port_); }
    std::vector<std::string> paths() {
        std::lock_guard<std::mutex> lock(mutex_);
        return paths_;
    }

private:
    void serve() {
        while (!stop_) {
            platform::TcpSocket client = listener_.accept();
            if (stop_ || !client.isValid()) continue;
            const std::string request = host::testing::receiveRequestHead(client);
            const std::size_t start = request.find(' ') + 1;
            const std::string path = request.substr(start, request.find(' ', start) - start);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                paths_.push_back(path);
            }
            const auto found = pages_.find(path);
            const Page page = found == pages_.end() ? Page{404, "missing"} : found->second;
            const std::string reply = "HTTP/1.1 " + std::to_string(page.status) +
                                      " X\r\nContent-Length: " + std::to_string(page.body.size()) +
                                      "\r\nConnection: close\r\n\r\n" + page.body;
            client.send(reply.data(), static_cast<int>(reply.size()));
        }
    }

    std::map<std::string, Page> pages_;
    std::string address_;
    platform::TcpListener listener_{platform::SocketFamily::IPv4};
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> paths_;
    std::thread thread_;
};

// The web-page probes read their member from the page at their path; a
// page that is missing, refused, not JSON or without the member names no model.
TEST(RouterDiscoveryTest, WebPageProbesReadTheirMemberOfTheirPage) {
    const std::string info = "/api/system/deviceinfo";
    const std::string infoEx = "/api/system/deviceinfoex";
    const std::string wnm = "/wnm/check.j";
    const struct {
        const char* name;
        std::map<std::string, RouterPages::Page> pages;
        std::string deviceInfo, deviceInfoEx, wnmCheck;
    } cases[] = {
        {"members",
         {{info, {200, R"({"custinfo":{"CustDeviceType":"HG8245"}})"}},
          {infoEx, {200, R"({"custinfo":{"CustDeviceType":"HG8546"}})"}},
          {wnm, {200, R"({"productname":"NR1"})"}}},
         "HG8245", "HG8546", "NR1"},
        {"numbers and booleans as JSON",
         {{info, {200, R"({"custinfo":{"CustDeviceType":5}})"}}, {wnm, {200, R"({"productname":true})"}}},
         "5", "", "true"},
        {"member outside custinfo, object member",
         {{info, {200, R"({"CustDeviceType":"X","custinfo":{}})"}},
          {infoEx, {200, R"({"custinfo":{"CustDeviceType":{"a":1}}})"}},
          {wnm, {200, R"({"custinfo":{"productname":"Y"}})"}}},
         "", "", ""},
        {"refused and broken pages",
         {{info, {500, R"({"custinfo":{"CustDeviceType":"E"}})"}},
          {infoEx, {200, R"({"custinfo":)"}},
          {wnm, {200, ""}}},
         "", "", ""},
        {"custinfo not an object", {{info, {200, R"({"custinfo":"HG"})"}}}, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RouterPages router(c.pages);
        EXPECT_EQ(searchDeviceInfo(router.gateway(), false), c.deviceInfo);
        EXPECT_EQ(searchDeviceInfo(router.gateway(), true), c.deviceInfoEx);
        EXPECT_EQ(searchWnmCheck(router.gateway()), c.wnmCheck);
        EXPECT_EQ(router.paths(), (std::vector<std::string>{info, infoEx, wnm}));
    }
}

// The CGI probe matches its page; a refused page is an error of the probe.
TEST(RouterDiscoveryTest, CgiProbeMatchesItsPageAndThrowsOnARefusal) {
    const std::string page = "/cgi-bin/luci/web";
    {
        RouterPages router({{page, {200, "<script>var proName = 'AX3000';</script>"}}});
        EXPECT_EQ(searchCgiWeb(router.gateway()), "AX3000");
    }
    // A value as long as the page: read in one pass, on any thread's stack.
    const std::string longValue(500000, 'a');
    {
        RouterPages router({{page, {200, "hardwareVersion : '" + longValue}}});
        EXPECT_EQ(searchCgiWeb(router.gateway()), "");
    }
    {
        RouterPages router({{page, {200, "var proName = \"" + longValue + "\""}}});
        EXPECT_EQ(searchCgiWeb(router.gateway()), longValue);
    }
    {
        RouterPages router({{page, {403, "var proName = 'AX3000';"}}});
        EXPECT_THROW(searchCgiWeb(router.gateway()), std::runtime_error);
    }
    EXPECT_THROW(routerHttpGet("http://127.0.0.1:1/", 0, 1), std::runtime_error);
}

// Answers each datagram of `query` with the next reply of `replies`, from
// the bound address and port, until the probe has ended.
class UdpResponder {
public:
    UdpResponder(const std::string& address, std::uint16_t port, std::string query)
        : query_(std::move(query)) {
        socket_.setBroadcast(true);
        bound_ = socket_.bind(address, port);
        socket_.setReceiveTimeout(100);
        thread_ = std::thread([this] { serve(); });
    }
    ~UdpResponder() {
        stop_ = true;
        thread_.join();
    }
    bool bound() const { return bound_; }
    void answerWith(std::string reply) {
        std::lock_guard<std::mutex> lock(mutex_);
        reply_ = std::move(reply);
    }

private:
    void serve() {
        while (!stop_) {
            char buffer[512];
            std::string from;
            std::uint16_t port = 0;
            const int n = socket_.receiveFrom(buffer, sizeof(buffer), from, port);
            if (n <= 0 || std::string(buffer, static_cast<std::size_t>(n)) != query_) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            socket_.sendTo(reply_.data(), static_cast<int>(reply_.size()), from, port);
        }
    }

    platform::UdpSocket socket_{platform::SocketFamily::IPv4};
    std::string query_;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string reply_;
    std::thread thread_;
};

// The two UDP probes read the model from the router's JSON reply: H3C's
// gwName without its "H3C_" prefix, the JSON-RPC search's ModelName of its
// result (else of the reply itself).
TEST(RouterDiscoveryTest, UdpProbesReadTheModelOfTheReply) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    const struct {
        const char* reply;
        const char* model;
    } h3c[] = {
        {R"({"gwName":"H3C_Magic R2"})", "Magic R2"},
        {R"({"gwName":"h3c_x"})", "x"},
        {R"({"gwName":"h3c_"})", ""},
        {R"({"gwName":"H3C"})", "H3C"},
        {R"({"gwName":"NX30"})", "NX30"},
        {R"({"gwName":7})", "7"},
        {R"({"name":"NX30"})", ""},
        {R"({"gwName":)", ""},
    };
    const struct {
        const char* reply;
        const char* model;
    } broadcast[] = {
        {R"({"result":{"ModelName":"RM"}})", "RM"},
        {R"({"result":{"ModelName":"A"},"ModelName":"B"})", "A"},
        {R"({"result":{},"ModelName":"T"})", "T"},
        {R"({"result":"x","ModelName":"T2"})", "T2"},
        {R"({"result":{"Model":"A"}})", ""},
        {R"([1])", ""},
    };
    std::vector<std::string> h3cModels, broadcastModels;
    const std::string error = testing::runInNetworkNamespace([&] {
        UdpResponder h3cRouter(testing::kNamespacePeer, 17214, "h3cgwsn");
        UdpResponder rpcRouter("0.0.0.0", 8887, R"({"id":"0","jsonrpc":"2.0","method":"Search","params":{"version":"3.0"}})");
        ASSERT_TRUE(h3cRouter.bound());
        ASSERT_TRUE(rpcRouter.bound());
        for (const auto& c : h3c) {
            h3cRouter.answerWith(c.reply);
            h3cModels.push_back(searchUdpH3c(testing::kNamespacePeer));
        }
        for (const auto& c : broadcast) {
            rpcRouter.answerWith(c.reply);
            broadcastModels.push_back(searchUdpBroadcast(testing::kNamespacePeer));
        }
    });
    if (!error.empty()) GTEST_SKIP() << error;
    ASSERT_EQ(h3cModels.size(), std::size(h3c));
    for (std::size_t i = 0; i < std::size(h3c); ++i) EXPECT_EQ(h3cModels[i], h3c[i].model) << h3c[i].reply;
    ASSERT_EQ(broadcastModels.size(), std::size(broadcast));
    for (std::size_t i = 0; i < std::size(broadcast); ++i) {
        EXPECT_EQ(broadcastModels[i], broadcast[i].model) << broadcast[i].reply;
    }
}

// The lookup keeps the one probe's answer with its blanks as dashes, and
// ends with no model once every probe has found none.
TEST(RouterDiscoveryTest, LookupKeepsTheAnsweringProbesModel) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    std::string found, none;
    const std::string error = testing::runInNetworkNamespace([&] {
        {
            RouterPages router({{"/wnm/check.j", {200, R"({"productname":"NR 30 Pro"})"}}}, testing::kNamespacePeer, 80);
            found = lookupRouterModel(testing::kNamespacePeer);
        }
        none = lookupRouterModel(testing::kNamespacePeer);
    });
    if (!error.empty()) GTEST_SKIP() << error;
    EXPECT_EQ(found, "NR-30-Pro");
    EXPECT_EQ(none, "");
}

// The plugin found past an empty datagram; then a host on the LAN that
// answers the plugin search with a datagram that never matches, over and
// over until the search has ended: the search must still end, within its
// own budget, since the flood outlasts any other.
// A plugin-carrying router in the namespace: answers each plugin search
// (the 8 bytes "zoplugin" on the search group) through `answer` until
// `stop`, on a thread of its own that the destructor joins.
class PluginRouter {
public:
    using Answer = std::function<void(platform::UdpSocket& router, const std::string& from, std::uint16_t port)>;

    explicit PluginRouter(Answer answer) : router_(platform::SocketFamily::IPv4) {
        router_.setReuseAddress(true);
        ok_ = router_.bind("0.0.0.0", 16363) && router_.joinMulticastGroup("239.255.255.250", testing::kNamespacePeer);
        router_.setReceiveTimeout(200);
        if (ok_) thread_ = std::thread([this, answer = std::move(answer)] { serve(answer); });
    }
    ~PluginRouter() {
        stop = true;
        if (thread_.joinable()) thread_.join();
    }
    bool ok() const { return ok_; }

    std::atomic<bool> stop{false};

private:
    void serve(const Answer& answer) {
        while (!stop) {
            char buffer[64];
            std::string from;
            std::uint16_t port = 0;
            const int n = router_.receiveFrom(buffer, sizeof(buffer), from, port);
            if (n == 8 && std::string(buffer, 8) == "zoplugin") answer(router_, from, port);
        }
    }

    platform::UdpSocket router_;
    bool ok_ = false;
    std::thread thread_;
};

TEST(RouterDiscoveryTest, MulticastSearchFindsThePluginAndEndsUnderAFlood) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    std::optional<shared::business_api::RuDozData> found;
    const std::string error = testing::runInNetworkNamespace([&] {
        std::atomic<bool> flood{false};
        PluginRouter router([&](platform::UdpSocket& socket, const std::string& from, std::uint16_t port) {
            if (!flood) {
                // An empty datagram first: it is no reply, and the search goes on past it.
                socket.sendTo("", 0, from, port);
                const std::string reply = "code:0\r\ntype:TPLink\r\nsn:1\r\nmodel:M";
                socket.sendTo(reply.data(), static_cast<int>(reply.size()), from, port);
                return;
            }
            const std::string other = "code:1";
            while (!router.stop && socket.sendTo(other.data(), static_cast<int>(other.size()), from, port) > 0) {
                std::this_thread::sleep_for(20ms);
            }
        });
        ASSERT_TRUE(router.ok());
        found = lookupRudozByUdp(testing::kNamespacePeer);
        flood = true;
        EXPECT_FALSE(lookupRudozByUdp(testing::kNamespacePeer).has_value());
    });
    if (!error.empty()) GTEST_SKIP() << error;
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->type, "TPLink");
    EXPECT_EQ(found->sn, "1");
    EXPECT_EQ(found->model, "M");
}

// The search reads at most kMaxLanDatagrams replies: a plugin that answers
// last among them is found, one behind them is not.
TEST(RouterDiscoveryTest, MulticastSearchReadsAFixedNumberOfReplies) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    std::vector<bool> found;
    const std::string error = testing::runInNetworkNamespace([&] {
        std::atomic<int> before{0};
        PluginRouter router([&](platform::UdpSocket& socket, const std::string& from, std::uint16_t port) {
            const std::string other = "code:1";
            for (int i = 0; i < before; ++i) socket.sendTo(other.data(), static_cast<int>(other.size()), from, port);
            const std::string reply = "code:0\r\ntype:TPLink\r\nsn:1\r\nmodel:M";
            socket.sendTo(reply.data(), static_cast<int>(reply.size()), from, port);
        });
        ASSERT_TRUE(router.ok());
        for (const int count : {kMaxLanDatagrams - 1, kMaxLanDatagrams}) {
            before = count;
            found.push_back(lookupRudozByUdp(testing::kNamespacePeer).has_value());
        }
    });
    if (!error.empty()) GTEST_SKIP() << error;
    EXPECT_EQ(found, (std::vector<bool>{true, false}));
}

// The time to live the next datagram to `socket` was sent with; -1 when
// none came within 5 s or it carried none.
int receivedTimeToLive(platform::UdpSocket& socket) {
    const int fd = socket.nativeHandle();
    const int on = 1;
    if (::setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof(on)) != 0) return -1;
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 5000) != 1) return -1;
    char data[512];
    iovec part{data, sizeof(data)};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    if (::recvmsg(fd, &message, 0) < 0) return -1;
    for (cmsghdr* item = CMSG_FIRSTHDR(&message); item; item = CMSG_NXTHDR(&message, item)) {
        if (item->cmsg_level != IPPROTO_IP || item->cmsg_type != IP_TTL) continue;
        int ttl = -1;
        std::memcpy(&ttl, CMSG_DATA(item), sizeof(ttl));
        return ttl;
    }
    return -1;
}

// Both multicast searches are sent to go one router further than the LAN:
// their datagrams leave with a time to live of two.
TEST(RouterDiscoveryTest, MulticastSearchesLeaveWithATimeToLiveOfTwo) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    const struct {
        const char* name;
        std::uint16_t port;
        std::function<void()> search;
    } probes[] = {
        {"SSDP", 1900, [] { searchSsdp(testing::kNamespacePeer); }},
        {"plugin", 16363, [] { lookupRudozByUdp(testing::kNamespacePeer); }},
    };
    std::map<std::string, int> timesToLive;
    const std::string error = testing::runInNetworkNamespace([&] {
        for (const auto& probe : probes) {
            platform::UdpSocket router(platform::SocketFamily::IPv4);
            router.setReuseAddress(true);
            ASSERT_TRUE(router.bind("0.0.0.0", probe.port));
            ASSERT_TRUE(router.joinMulticastGroup("239.255.255.250", testing::kNamespacePeer));
            std::thread search(probe.search);
            timesToLive[probe.name] = receivedTimeToLive(router);
            search.join();
        }
    });
    if (!error.empty()) GTEST_SKIP() << error;
    EXPECT_EQ(timesToLive, (std::map<std::string, int>{{"SSDP", 2}, {"plugin", 2}}));
}

// A description server that trickles bytes until the probe has ended: the
// SSDP probe gives up within its own budget instead of holding the lookup. A whole reply of
// exactly the size bound is read; one byte more and it is not read as one.
TEST(RouterDiscoveryTest, SsdpDescriptionDownloadIsBounded) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    std::string model;
    std::string slowModel;
    std::string atBoundModel;
    std::string oversizedModel;
    std::vector<std::string> variants;
    const std::string error = testing::runInNetworkNamespace([&] {
        platform::TcpListener description(platform::SocketFamily::IPv4);
        ASSERT_TRUE(description.bind(testing::kNamespacePeer, 5000));
        ASSERT_TRUE(description.listen(4));
        // A description at the top port; the namespace is the test's own.
        platform::TcpListener topPort(platform::SocketFamily::IPv4);
        ASSERT_TRUE(topPort.bind(testing::kNamespacePeer, 65535));
        ASSERT_TRUE(topPort.listen(4));
        platform::UdpSocket ssdp(platform::SocketFamily::IPv4);
        ssdp.setReuseAddress(true);
        ASSERT_TRUE(ssdp.bind("0.0.0.0", 1900));
        ASSERT_TRUE(ssdp.joinMulticastGroup("239.255.255.250", testing::kNamespacePeer));
        std::atomic<bool> stop{false};
        std::atomic<bool> trickle{false};
        std::atomic<std::size_t> replyBytes{0};  // the whole reply padded to this; 0: as it is
        std::mutex variantMutex;
        std::string replyVariant;        // the search reply instead of the usual one
        std::string descriptionVariant;  // the description's head instead of the usual one
        const auto searchWith = [&](std::string reply, std::string head) {
            {
                std::lock_guard<std::mutex> lock(variantMutex);
                replyVariant = std::move(reply);
                descriptionVariant = std::move(head);
            }
            return searchSsdp(testing::kNamespacePeer);
        };
        std::thread router([&] {
            ssdp.setReceiveTimeout(200);
            while (!stop) {
                char buffer[512];
                std::string from;
                std::uint16_t port = 0;
                if (ssdp.receiveFrom(buffer, sizeof(buffer), from, port) <= 0) continue;
                std::string reply = "HTTP/1.1 200 OK\r\nLOCATION: http://" + std::string(testing::kNamespacePeer) +
                                    ":5000/rootDesc.xml\r\nUSN: uuid:router\r\n\r\n";
                std::string head = "HTTP/1.1 200 OK\r\n\r\n<root><manufacturer>ACME</manufacturer>";
                {
                    std::lock_guard<std::mutex> lock(variantMutex);
                    if (!replyVariant.empty()) reply = replyVariant;
                    if (!descriptionVariant.empty()) head = descriptionVariant;
                }
                ssdp.sendTo(reply.data(), static_cast<int>(reply.size()), from, port);
                platform::TcpListener& serving = reply.find(":65535/") != std::string::npos ? topPort : description;
                if (reply.rfind("HTTP/1.1 200 OK", 0) != 0 || reply.find("USN") == std::string::npos ||
                    reply.find("LOCATION") == std::string::npos || reply.find(":70536/") != std::string::npos) {
                    // No description is to be asked for; one asked for anyway is served.
                    pollfd waiting{serving.nativeHandle(), POLLIN, 0};
                    if (::poll(&waiting, 1, 1500) != 1) continue;
                }
                platform::TcpSocket client = serving.accept();
                char request[1024];
                client.receive(request, sizeof(request));
                client.send(head.data(), static_cast<int>(head.size()));
                if (!trickle) {
                    std::string tail = "<friendlyName>R1</friendlyName></root>";
                    if (replyBytes > 0) tail.append(replyBytes - head.size() - tail.size(), ' ');
                    client.send(tail.data(), static_cast<int>(tail.size()));
                    continue;
                }
                while (!stop) {
                    if (client.send(" ", 1) != 1) break;
                    std::this_thread::sleep_for(100ms);
                }
            }
        });
        model = searchSsdp(testing::kNamespacePeer);
        replyBytes = kMaxDescriptionBytes;
        atBoundModel = searchSsdp(testing::kNamespacePeer);
        replyBytes = kMaxDescriptionBytes + 1;
        oversizedModel = searchSsdp(testing::kNamespacePeer);
        replyBytes = 0;
        const std::string location = "LOCATION: http://" + std::string(testing::kNamespacePeer) + ":5000/d.xml\r\n";
        variants.push_back(searchWith("HTTP/1.1 404 Not Found\r\n" + location + "USN: uuid:r\r\n\r\n", ""));
        variants.push_back(searchWith("HTTP/1.1 200 OK\r\n" + location + "\r\n", ""));
        variants.push_back(searchWith("HTTP/1.1 200 OK\r\nUSN: uuid:r\r\n\r\n", ""));
        variants.push_back(searchWith("", "HTTP/1.1 200 OK\r\n\r\n<root><modelName>AX</modelName><modelNumber>1.0</modelNumber>"));
        variants.push_back(searchWith("", "HTTP/1.1 200 OK\r\n\r\n<root><manufacturer>M</manufacturer><modelNumber>2</modelNumber>"));
        for (const char* port : {"65535", "70536"}) {
            const std::string at = "LOCATION: http://" + std::string(testing::kNamespacePeer) + ":" + port + "/d.xml\r\n";
            variants.push_back(searchWith("HTTP/1.1 200 OK\r\n" + at + "USN: uuid:r\r\n\r\n", ""));
        }
        searchWith("", "");
        trickle = true;
        slowModel = searchSsdp(testing::kNamespacePeer);
        stop = true;
        router.join();
    });
    if (!error.empty()) GTEST_SKIP() << error;
    EXPECT_EQ(model, "ACME,R1");
    EXPECT_EQ(atBoundModel, "ACME,R1") << "a reply of exactly the size bound";
    EXPECT_EQ(oversizedModel, "") << "a reply one byte over the size bound";
    EXPECT_EQ(slowModel, "");
    // Not a 200 reply, no USN, no location: no description is read. The
    // fields found are joined in their order. A location's port runs to
    // 65535; a larger one is refused, not taken modulo 65536 (70536 would
    // reach the description at 5000).
    EXPECT_EQ(variants, (std::vector<std::string>{"", "", "", "AX,1.0,R1", "M,2,R1", "ACME,R1", ""}));
}

// With every local port taken, the SSDP search cannot bind its socket: it
// reports that stage and ends there, without going on to fail at the next.
TEST(RouterDiscoveryTest, SsdpSearchWithoutALocalPortEndsAtTheBind) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    std::string model = "unset";
    std::string logged;
    const std::string error = testing::runInNetworkNamespace([&] {
        std::ofstream range("/proc/sys/net/ipv4/ip_local_port_range");
        range << "40000 40000\n";
        range.close();
        ASSERT_TRUE(range) << "the namespace's port range";
        platform::UdpSocket holder(platform::SocketFamily::IPv4);
        ASSERT_TRUE(holder.bind("0.0.0.0", 40000));
        orvo_test::StderrCapture capture;
        model = searchSsdp(testing::kNamespacePeer);
        logged = capture.finish();
    });
    if (!error.empty()) GTEST_SKIP() << error;
    EXPECT_EQ(model, "");
    const std::string failure = "router_discovery result=failed";
    const std::size_t first = logged.find(failure);
    ASSERT_NE(first, std::string::npos) << logged;
    EXPECT_EQ(logged.compare(first + failure.size(), 12, " stage=bind "), 0) << logged;
    EXPECT_EQ(logged.find(failure, first + 1), std::string::npos) << "one failure only:\n" << logged;
}

// Without a gateway to ask, the setting the caller gave comes back as it
// was, at once; without a completion nothing is asked at all.
TEST(RouterDiscoveryTest, WithoutARouterTheSettingComesBackUnchanged) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    shared::misc::WolSetting given;
    given.req_id = "7";
    given.router_model = "kept";
    std::vector<shared::misc::WolSetting> answers;
    const RouterInfoCompletion record = [&](const shared::misc::WolSetting& s) { answers.push_back(s); };
    std::string logged;
    // A namespace of no interfaces at all: no address, so no gateway.
    bool unshared = false;
    std::thread([&] {
        if (::unshare(CLONE_NEWNET) != 0) return;
        unshared = true;
        orvo_test::StderrCapture capture;
        getRouterInfo(given, true, record);
        getRouterInfo(given, true, nullptr);
        logWolSetting(nullptr);
        logged = capture.finish();
    }).join();
    if (!unshared) GTEST_SKIP() << "unshare(CLONE_NEWNET) failed";
    ASSERT_EQ(answers.size(), 1u) << logged;
    EXPECT_EQ(answers[0].req_id, "7");
    EXPECT_EQ(answers[0].router_model, "kept");
    EXPECT_NE(logged.find("Invalid router URL"), std::string::npos) << logged;
    EXPECT_NE(logged.find("Callback is null"), std::string::npos) << logged;
    EXPECT_NE(logged.find("WolSetting pointer is null"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("router_info_discovery"), std::string::npos) << "nothing was asked:\n" << logged;
}

}  // namespace
}  // namespace host
