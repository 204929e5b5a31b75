#include "shared/business/feature/feature_flag_helper.h"

#include <mutex>

#include "utils/log/log.h"

namespace shared::feature_flags {
namespace {
constexpr const char* kNoTag = "";
}  // namespace

FeatureHelper::FeatureHelper() {
    local_.set_ff_capture_setting(qz_pb::FF_CAPTURE_SETTING_DPI_SCALE);
    local_.set_ff_simple_action(qz_pb::FF_SIMPLE_ACTION_AUTO_LOCK);
    local_.set_ff_system_metrics(qz_pb::FF_SYSTEM_METRICS_SETTING_AUTO_LOCK);
    local_.set_ff_file_transfer_ftp(qz_pb::FF_FILE_TRANSFER_FTP_LIST_COMPRESS);
    // Both file-transfer senders hand blocks on without waiting for each
    // confirmation when the receiving side announces the speedy level.
    local_.set_ff_file_transfer_ftp2(qz_pb::FF_FILE_TRANSFER_FTP2_SPEEDY);
}

void FeatureHelper::exportFeatureFlag(qz_pb::FeatureFlag& out) const {
    out.CopyFrom(local_);
    // The clipboard stack handles text-change notices although the local set
    // predates that level; peers look for 3 before they send them.
    out.set_ff_clipboard(qz_pb::FF_CLIPBOARD_SUPPORT_TEXT_CHANGE);
}

void FeatureHelper::updatePeerFeatureFlags(const qz_pb::FeatureFlag& peer) {
    ORVO_LOG_INFO(kNoTag) << "peer_feature_flags result=updated capture_setting=" << peer.ff_capture_setting()
                          << " simple_action=" << peer.ff_simple_action()
                          << " system_metrics=" << peer.ff_system_metrics()
                          << " private_screen=" << peer.ff_private_screen()
                          << " file_transfer_ftp=" << peer.ff_file_transfer_ftp()
                          << " file_transfer_ftp2=" << peer.ff_file_transfer_ftp2()
                          << " update_acquire=" << peer.ff_update_acquire()
                          << " clipboard=" << peer.ff_clipboard() << " qos_stat=" << peer.ff_qos_stat()
                          << " pobo_control=" << peer.ff_pobo_control()
                          << " virtual_mouse_device=" << peer.ff_virtual_mouse_device();
    std::unique_lock lock(mutex_);
    peer_.CopyFrom(peer);
}

void FeatureHelper::clearPeerFeatureFlags() {
    ORVO_LOG_INFO(kNoTag) << "peer_feature_flags result=cleared";
    std::unique_lock lock(mutex_);
    peer_.Clear();
}

int32_t FeatureHelper::readPeer(int32_t (qz_pb::FeatureFlag::*getter)() const) const {
    std::shared_lock lock(mutex_);
    return (peer_.*getter)();
}

int32_t FeatureHelper::peerCaptureSetting() const { return readPeer(&qz_pb::FeatureFlag::ff_capture_setting); }
int32_t FeatureHelper::peerSimpleAction() const { return readPeer(&qz_pb::FeatureFlag::ff_simple_action); }
int32_t FeatureHelper::peerSystemMetrics() const { return readPeer(&qz_pb::FeatureFlag::ff_system_metrics); }
int32_t FeatureHelper::peerPrivateScreen() const { return readPeer(&qz_pb::FeatureFlag::ff_private_screen); }
int32_t FeatureHelper::peerFileTransferFtp() const { return readPeer(&qz_pb::FeatureFlag::ff_file_transfer_ftp); }
int32_t FeatureHelper::peerFileTransferFtp2() const {
    return readPeer(&qz_pb::FeatureFlag::ff_file_transfer_ftp2);
}
int32_t FeatureHelper::peerClipboard() const { return readPeer(&qz_pb::FeatureFlag::ff_clipboard); }
int32_t FeatureHelper::peerQosStat() const { return readPeer(&qz_pb::FeatureFlag::ff_qos_stat); }
int32_t FeatureHelper::peerPoboControl() const { return readPeer(&qz_pb::FeatureFlag::ff_pobo_control); }
int32_t FeatureHelper::peerVirtualMouseDevice() const {
    return readPeer(&qz_pb::FeatureFlag::ff_virtual_mouse_device);
}

}  // namespace shared::feature_flags
