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
    all.set_ff_system_metrics(3);
    all.set_ff_private_screen(2);
    all.set_ff_file_transfer_ftp(2);
    all.set_ff_file_transfer_ftp2(2);
    all.set_ff_update_acquire(1);
    all.set_ff_clipboard(3);
    all.set_ff_qos_stat(1);
    all.set_ff_pobo_control(1);
    all.set_ff_virtual_mouse_device(1);
    orvo_test::StderrCapture capture;
    helper.updatePeerFeatureFlags(all);
    const std::string logged = capture.finish();
    EXPECT_NE(logged.find("peer_feature_flags result=updated capture_setting=6 simple_action=3 system_metrics=3 "
                          "private_screen=2 file_transfer_ftp=2 file_transfer_ftp2=2 update_acquire=1 clipboard=3 "
                          "qos_stat=1 pobo_control=1 virtual_mouse_device=1"),
              std::string::npos)
        << logged;
    EXPECT_EQ(helper.peerSimpleAction(), 3);
    EXPECT_EQ(helper.peerSystemMetrics(), 3);
    EXPECT_EQ(helper.peerPrivateScreen(), 2);
    EXPECT_EQ(helper.peerFileTransferFtp(), 2);
    EXPECT_EQ(helper.peerFileTransferFtp2(), 2);
    EXPECT_EQ(helper.peerClipboard(), 3);
    EXPECT_EQ(helper.peerQosStat(), 1);
    EXPECT_EQ(helper.peerPoboControl(), 1);
    EXPECT_EQ(helper.peerVirtualMouseDevice(), 1);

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
