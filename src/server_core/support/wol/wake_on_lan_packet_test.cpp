#include "server_core/support/wol/wake_on_lan_packet.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/tcp_socket.h"
#include "server_core/support/wol/test_network_namespace.h"
#include "utils/log/log_test_util.h"

namespace host {
namespace {

TEST(WakeOnLanPacketTest, MacTexts) {
    const std::string six = "\xaa\xbb\xcc\xdd\xee\xff";
    struct Case {
        const char* mac;
        std::string bytes;  // empty: refused
        const char* log;
    };
    const Case cases[] = {
        {"AA:BB:CC:DD:EE:FF", six, ""},
        {"aabbccddeeff", six, ""},
        {"aa-bb:cc-dd:ee-ff", six, ""},
        {"aabbccddeef", "\xaa\xbb\xcc\xdd\xee\x0f", ""},
        // The ends of each digit range, and the characters just outside them.
        {"09:af:AF:90:fa:FA", "\x09\xaf\xaf\x90\xfa\xfa", ""},
        {"aa:bb:cc:dd:ee:/0", "", "reason=invalid_hex input_size=2"},
        {"aa:bb:cc:dd:ee:0:", "", "reason=invalid_hex input_size=2"},
        {"aa:bb:cc:dd:ee:`0", "", "reason=invalid_hex input_size=2"},
        {"aa:bb:cc:dd:ee:g0", "", "reason=invalid_hex input_size=2"},
        {"aa:bb:cc:dd:ee:@0", "", "reason=invalid_hex input_size=2"},
        {"aa:bb:cc:dd:ee:G0", "", "reason=invalid_hex input_size=2"},
        {"aa:bb:cc:dd:ee", "", "reason=invalid_length input_size=14"},
        {"aa::bb:cc:dd:ee:ff", "", "reason=invalid_hex input_size=2"},
        {"a:bb:cc:dd:ee:ff", "", "reason=invalid_hex input_size=2"},
        {"aa:bb:cc:dd:ee:ff:00", "", "reason=invalid_length input_size=20"},
    };
    for (const Case& c : cases) {
        orvo_test::StderrCapture capture;
        std::string bytes;
        EXPECT_EQ(parseMacAddress(c.mac, bytes), !c.bytes.empty()) << c.mac;
        if (!c.bytes.empty()) { EXPECT_EQ(bytes, c.bytes) << c.mac; }
        EXPECT_NE(capture.finish().find(c.log), std::string::npos) << c.mac;
    }
    const std::string packet = buildMagicPacket("AA:BB:CC:DD:EE:FF");
    ASSERT_EQ(packet.size(), kMagicPacketBytes);
    EXPECT_EQ(packet.substr(0, 6), std::string(6, '\xff'));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(packet.substr(6 + i * 6, 6), six);
}

TEST(WakeOnLanPacketTest, DirectedBroadcast) {
    const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
        {{"192.168.1.23", "255.255.255.0"}, "192.168.1.255"},
        {{"192.168.1.23", "255.255.0.0"}, "192.168.255.255"},
        {{"192.168.1.23", "mask"}, "255.255.255.255"},
        {{"address", "255.255.255.0"}, "0.0.0.255"},
        // Three of four parts read is no address: nothing of it is used.
        {{"192.168.1.23", "255.255.255"}, "255.255.255.255"},
        {{"10.1.2", "255.255.255.0"}, "0.0.0.255"},
        {{"", "255.255.255.0"}, ""},
        {{"192.168.1.23", ""}, ""},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(directedBroadcastAddress(input.first, input.second), expected) << input.first << " " << input.second;
    }
}

TEST(WakeOnLanPacketTest, MagicPacketReachesPortsSevenAndNineOfBothBroadcasts) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    std::map<std::string, std::map<std::uint16_t, std::string>> received;  // destination -> port -> packet
    std::string logged;
    const std::string error = testing::runInNetworkNamespace([&] {
        std::map<std::uint16_t, platform::UdpSocket> listeners;
        for (std::uint16_t port : {7, 9}) {
            platform::UdpSocket socket(platform::SocketFamily::IPv4);
            socket.setReuseAddress(true);
            ASSERT_TRUE(socket.bind("0.0.0.0", port));
            socket.setReceiveTimeout(2000);
            listeners.emplace(port, std::move(socket));
        }
        orvo_test::StderrCapture capture;
        for (const char* destination : {"", "10.77.0.255"}) {
            sendMagicPacket("AA:BB:CC:DD:EE:FF", destination);
            for (auto& [port, socket] : listeners) {
                char buffer[256];
                const int n = socket.receive(buffer, sizeof(buffer));
                if (n > 0) received[destination][port].assign(buffer, static_cast<std::size_t>(n));
                // Broadcasts may arrive both looped back and over the veth; take one.
                while (socket.setNonBlocking(true) && socket.receive(buffer, sizeof(buffer)) > 0) {
                }
                socket.setNonBlocking(false);
            }
        }
        logged = capture.finish();
    });
    if (!error.empty()) GTEST_SKIP() << error;
    const std::string expected = buildMagicPacket("aabbccddeeff");
    for (const char* destination : {"", "10.77.0.255"}) {
        for (std::uint16_t port : {7, 9}) EXPECT_EQ(received[destination][port], expected) << destination << port;
    }
    // Linux refuses datagrams to port 0; that send is logged and the others still go.
    EXPECT_NE(logged.find("wol_packet result=failed stage=send code="), std::string::npos);
}

TEST(WakeOnLanPacketTest, NothingIsSentForBadAddresses) {
    orvo_test::StderrCapture capture;
    sendMagicPacket("", "");
    sendMagicPacket("aa:bb", "");
    sendMagicPacket("aabbccddeeff", "not-an-address");
    const std::string logged = capture.finish();
    EXPECT_NE(logged.find("Invalid mac address"), std::string::npos);
    EXPECT_NE(logged.find("invalid_length input_size=5"), std::string::npos);
    std::size_t sendFailures = 0;
    for (std::size_t at = 0; (at = logged.find("stage=send code=", at)) != std::string::npos; ++at) ++sendFailures;
    EXPECT_EQ(sendFailures, 3u);
}

}  // namespace
}  // namespace host
