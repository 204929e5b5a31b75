#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/tcp_socket.h"
#include "server_core/support/wol/router_model.h"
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
}

// A host on the LAN that answers the plugin search with a datagram that
// never matches, over and over until the search has ended: the search must
// still end, within its own budget, since the flood outlasts any other.
TEST(RouterDiscoveryTest, MulticastSearchFindsThePluginAndEndsUnderAFlood) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    std::optional<shared::business_api::RuDozData> found;
    const std::string error = testing::runInNetworkNamespace([&] {
        platform::UdpSocket router(platform::SocketFamily::IPv4);
        router.setReuseAddress(true);
        ASSERT_TRUE(router.bind("0.0.0.0", 16363));
        ASSERT_TRUE(router.joinMulticastGroup("239.255.255.250", testing::kNamespacePeer));
        router.setReceiveTimeout(200);
        std::atomic<bool> flood{false};
        std::atomic<bool> stop{false};
        std::thread answer([&] {
            while (!stop) {
                char buffer[64];
                std::string from;
                std::uint16_t port = 0;
                const int n = router.receiveFrom(buffer, sizeof(buffer), from, port);
                if (n != 8 || std::string(buffer, 8) != "zoplugin") continue;
                if (!flood) {
                    const std::string reply = "code:0\r\ntype:TPLink\r\nsn:1\r\nmodel:M";
                    router.sendTo(reply.data(), static_cast<int>(reply.size()), from, port);
                    continue;
                }
                const std::string other = "code:1";
                while (!stop && router.sendTo(other.data(), static_cast<int>(other.size()), from, port) > 0) {
                    std::this_thread::sleep_for(20ms);
                }
            }
        });
        found = lookupRudozByUdp(testing::kNamespacePeer);
        flood = true;
        EXPECT_FALSE(lookupRudozByUdp(testing::kNamespacePeer).has_value());
        stop = true;
        answer.join();
    });
    if (!error.empty()) GTEST_SKIP() << error;
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->type, "TPLink");
    EXPECT_EQ(found->sn, "1");
    EXPECT_EQ(found->model, "M");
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
    const std::string error = testing::runInNetworkNamespace([&] {
        platform::TcpListener description(platform::SocketFamily::IPv4);
        ASSERT_TRUE(description.bind(testing::kNamespacePeer, 5000));
        ASSERT_TRUE(description.listen(4));
        platform::UdpSocket ssdp(platform::SocketFamily::IPv4);
        ssdp.setReuseAddress(true);
        ASSERT_TRUE(ssdp.bind("0.0.0.0", 1900));
        ASSERT_TRUE(ssdp.joinMulticastGroup("239.255.255.250", testing::kNamespacePeer));
        std::atomic<bool> stop{false};
        std::atomic<bool> trickle{false};
        std::atomic<std::size_t> replyBytes{0};  // the whole reply padded to this; 0: as it is
        std::thread router([&] {
            ssdp.setReceiveTimeout(200);
            while (!stop) {
                char buffer[512];
                std::string from;
                std::uint16_t port = 0;
                if (ssdp.receiveFrom(buffer, sizeof(buffer), from, port) <= 0) continue;
                const std::string reply = "HTTP/1.1 200 OK\r\nLOCATION: http://" +
                                          std::string(testing::kNamespacePeer) +
                                          ":5000/rootDesc.xml\r\nUSN: uuid:router\r\n\r\n";
                ssdp.sendTo(reply.data(), static_cast<int>(reply.size()), from, port);
                platform::TcpSocket client = description.accept();
                char request[1024];
                client.receive(request, sizeof(request));
                const std::string head = "HTTP/1.1 200 OK\r\n\r\n<root><manufacturer>ACME</manufacturer>";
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
}

}  // namespace
}  // namespace host
