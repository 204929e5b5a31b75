#pragma once

// The feature levels that the two ends of a remote-control connection
// exchange: the local set this side announces (fixed at construction) and
// the peer set taken from the peer's echo messages. A feature that its
// family introduced at step N is used only when the peer's level is at
// least N; a peer that never sent its flags has level 0 everywhere.
//
// Threading: every operation may be called from any thread. Updates and
// clears replace the peer set under an exclusive lock; each getter reads one
// level under a shared lock, so it sees the level from before or after a
// concurrent update. Two getter calls in a row may straddle an update.

#include <cstdint>
#include <shared_mutex>

#include "shared/protocols/qz_pb/feature_flag.pb.h"

namespace shared::feature_flags {

class FeatureHelper {
public:
    FeatureHelper();

    // Replaces `out` with the local set; the clipboard level is announced
    // as 3 although the local set keeps 0.
    void exportFeatureFlag(qz_pb::FeatureFlag& out) const;

    // Logs the incoming levels, then replaces the whole peer set; a level
    // the message does not carry becomes 0.
    void updatePeerFeatureFlags(const qz_pb::FeatureFlag& peer);
    void clearPeerFeatureFlags();

    int32_t peerCaptureSetting() const;
    int32_t peerSimpleAction() const;
    int32_t peerSystemMetrics() const;
    int32_t peerPrivateScreen() const;
    int32_t peerFileTransferFtp() const;
    int32_t peerFileTransferFtp2() const;
    int32_t peerClipboard() const;
    int32_t peerQosStat() const;
    int32_t peerPoboControl() const;
    int32_t peerVirtualMouseDevice() const;

private:
    int32_t readPeer(int32_t (qz_pb::FeatureFlag::*getter)() const) const;

    qz_pb::FeatureFlag local_;
    mutable std::shared_mutex mutex_;
    qz_pb::FeatureFlag peer_;
};

}  // namespace shared::feature_flags
