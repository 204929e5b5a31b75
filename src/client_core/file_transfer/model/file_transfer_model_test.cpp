// What the file-transfer model tells its window about the peer.

#include "client_core/file_transfer/model/file_transfer_model.h"

#include <gtest/gtest.h>

#include "shared/business/feature/feature_flag_helper.h"
#include "shared/protocols/qz_pb/main.pb.h"

namespace file_transfer {
namespace {

// Pausing and resuming need the peer's second transfer protocol at any
// level; a model made without the peer's features has none.
TEST(FileTransferModel, TransfersResumeOnlyWithAPeerOfTheSecondProtocol) {
    const struct {
        int level;
        bool resumable;
    } cases[] = {{0, false}, {1, true}, {2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        auto features = std::make_shared<shared::feature_flags::FeatureHelper>();
        qz_pb::FeatureFlag flags;
        flags.set_ff_file_transfer_ftp(2);
        flags.set_ff_file_transfer_ftp2(c.level);
        features->updatePeerFeatureFlags(flags);
        FileTransferModel model("dev", features, {}, {});
        EXPECT_EQ(model.supportResumableTransfer(), c.resumable);
    }
    std::shared_ptr<shared::feature_flags::FeatureHelper> none;
    FileTransferModel model("dev", none, {}, {});
    EXPECT_FALSE(model.supportResumableTransfer());
}

}  // namespace
}  // namespace file_transfer
