// What the file-transfer model tells its window about the peer.

#include "client_core/file_transfer/model/file_transfer_model.h"

#include <gtest/gtest.h>

#include <vector>

#include "client_core/file_transfer/model/file_transfer_proxy.h"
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

struct TaskEventLog {
    void onState(const TaskStateChange& event) { states.push_back(event); }
    void onProgress(const TaskProgressChange& event) { progress.push_back(event); }
    std::vector<TaskStateChange> states;
    std::vector<TaskProgressChange> progress;
};

// The window listens to the model alone: each task event the proxy
// publishes comes out of the model once, as it went in.
TEST(FileTransferModel, RepublishesEachTaskEventOfTheProxyOnce) {
    std::shared_ptr<shared::feature_flags::FeatureHelper> none;
    FileTransferModel model("dev", none, {}, {});
    TaskEventLog log;
    model.taskStateChanged.connect(utils::makeSignalSlot<const TaskStateChange>(&log, &TaskEventLog::onState));
    model.taskProgressChanged.connect(
        utils::makeSignalSlot<const TaskProgressChange>(&log, &TaskEventLog::onProgress));
    TaskStateChange state;
    state.key = 7;
    state.newState = 3;
    model.proxy()->taskStateChanged.emit(nullptr, state);
    TaskProgressChange progress;
    progress.key = 9;
    progress.totalSize = 500;
    progress.transferred = 120;
    model.proxy()->taskProgressChanged.emit(nullptr, progress);
    ASSERT_EQ(log.states.size(), 1u);
    EXPECT_EQ(log.states[0].key, 7u);
    EXPECT_EQ(log.states[0].newState, 3);
    ASSERT_EQ(log.progress.size(), 1u);
    EXPECT_EQ(log.progress[0].key, 9u);
    EXPECT_EQ(log.progress[0].totalSize, 500);
    EXPECT_EQ(log.progress[0].transferred, 120);
}

}  // namespace
}  // namespace file_transfer
