#include "shared/business/feature/feature_flag_helper.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "utils/log/log_test_util.h"

namespace shared::feature_flags {
namespace {

TEST(FeatureHelperTest, ExportAnnouncesTheLocalLevelsWhateverTheTargetHeld) {
    FeatureHelper helper;
    qz_pb::FeatureFlag peer;
    peer.set_ff_qos_stat(7);
    helper.updatePeerFeatureFlags(peer);
    qz_pb::FeatureFlag out;
    out.set_ff_private_screen(9);
    out.set_ff_update_acquire(4);
    helper.exportFeatureFlag(out);
    EXPECT_EQ(out.ff_capture_setting(), 5);
    EXPECT_EQ(out.ff_simple_action(), 2);
    EXPECT_EQ(out.ff_system_metrics(), 2);
    EXPECT_EQ(out.ff_private_screen(), 0);
    EXPECT_EQ(out.ff_update_acquire(), 0);
    EXPECT_EQ(out.ff_file_transfer_ftp(), 2);
    EXPECT_EQ(out.ff_file_transfer_ftp2(), 2);
    EXPECT_EQ(out.ff_clipboard(), 3);
    EXPECT_EQ(out.ff_qos_stat(), 0);
    EXPECT_EQ(out.ff_pobo_control(), 0);
    EXPECT_EQ(out.ff_virtual_mouse_device(), 0);
}

TEST(FeatureHelperTest, UpdateReplacesTheWholePeerSetAndClearResetsIt) {
    FeatureHelper helper;
    EXPECT_EQ(helper.peerCaptureSetting(), 0);
    qz_pb::FeatureFlag all;
    all.set_ff_capture_setting(6);
    all.set_ff_simple_action(3);
    all.set_ff_system_metrics(4);
    all.set_ff_private_screen(2);
    all.set_ff_file_transfer_ftp(5);
    all.set_ff_file_transfer_ftp2(7);
    all.set_ff_update_acquire(8);
    all.set_ff_clipboard(9);
    all.set_ff_qos_stat(10);
    all.set_ff_pobo_control(11);
    all.set_ff_virtual_mouse_device(12);
    orvo_test::StderrCapture capture;
    helper.updatePeerFeatureFlags(all);
    const std::string logged = capture.finish();
    EXPECT_NE(logged.find("peer_feature_flags result=updated capture_setting=6 simple_action=3 system_metrics=4 "
                          "private_screen=2 file_transfer_ftp=5 file_transfer_ftp2=7 update_acquire=8 clipboard=9 "
                          "qos_stat=10 pobo_control=11 virtual_mouse_device=12"),
              std::string::npos)
        << logged;
    EXPECT_EQ(helper.peerSimpleAction(), 3);
    EXPECT_EQ(helper.peerCaptureSetting(), 6);
    EXPECT_EQ(helper.peerSystemMetrics(), 4);
    EXPECT_EQ(helper.peerPrivateScreen(), 2);
    EXPECT_EQ(helper.peerFileTransferFtp(), 5);
    EXPECT_EQ(helper.peerFileTransferFtp2(), 7);
    EXPECT_EQ(helper.peerClipboard(), 9);
    EXPECT_EQ(helper.peerQosStat(), 10);
    EXPECT_EQ(helper.peerPoboControl(), 11);
    EXPECT_EQ(helper.peerVirtualMouseDevice(), 12);

    qz_pb::FeatureFlag onlyCapture;
    onlyCapture.set_ff_capture_setting(2);
    helper.updatePeerFeatureFlags(onlyCapture);
    EXPECT_EQ(helper.peerCaptureSetting(), 2);
    EXPECT_EQ(helper.peerSimpleAction(), 0);
    EXPECT_EQ(helper.peerVirtualMouseDevice(), 0);

    helper.clearPeerFeatureFlags();
    helper.clearPeerFeatureFlags();
    EXPECT_EQ(helper.peerCaptureSetting(), 0);
}

// Readers on other threads while the connection thread updates: run under
// the thread sanitizer this shows the getters are free of data races.
TEST(FeatureHelperTest, GettersMayRunBesideUpdates) {
    FeatureHelper helper;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            const int32_t level = helper.peerCaptureSetting();
            ASSERT_TRUE(level == 0 || level == 4);
        }
    });
    qz_pb::FeatureFlag flags;
    flags.set_ff_capture_setting(4);
    for (int i = 0; i < 200; ++i) {
        helper.updatePeerFeatureFlags(flags);
        helper.clearPeerFeatureFlags();
    }
    stop = true;
    reader.join();
}

}  // namespace
}  // namespace shared::feature_flags
