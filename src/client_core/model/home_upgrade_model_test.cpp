#include "client_core/model/home_upgrade_model.h"

#include <gtest/gtest.h>

namespace client_core::homepage::upgrade {
namespace {

// A port that records what it is told and answers checks when asked.
struct RecordingPort : IUpgradeDataPort {
    std::vector<std::string>* told;
    std::function<void(UpgradeCheckResult)>* pending;
    RecordingPort(std::vector<std::string>* t, std::function<void(UpgradeCheckResult)>* p) : told(t), pending(p) {}
    void requestManualCheck(std::function<void(UpgradeCheckResult)> done) override { *pending = std::move(done); }
    std::string latestUpgradeVersion() override { return "4.52.0"; }
    std::string initialNotifiedVersion() override { return "4.51.0"; }
    std::string currentVersion() override { return "4.50.0"; }
    void notifiedVersionChanged(const std::string& version) override { told->push_back(version); }
    void syncUpgradeInfoVersion(const std::string& version) override { told->push_back("sync " + version); }
    std::optional<UpgradeVersionInfo> upgradeInfoForVersion(const std::string& version) override {
        UpgradeVersionInfo info;
        info.version = version;
        return info;
    }
};

struct Results {
    std::vector<UpgradeCheckResult> seen;
    void onResult(const UpgradeCheckResult& r) { seen.push_back(r); }
};

TEST(UpgradeModelTest, ForwardsToThePortAndPublishesTheCheckResult) {
    std::vector<std::string> told;
    std::function<void(UpgradeCheckResult)> pending;
    auto model = std::make_unique<UpgradeModel>(std::make_unique<RecordingPort>(&told, &pending));
    Results results;
    model->checkResultSignal.connect(utils::makeSignalSlot<const UpgradeCheckResult>(&results, &Results::onResult));
    EXPECT_EQ(model->notifiedVersion(), "4.51.0");
    EXPECT_EQ(model->upgradeInfoForVersion("4.52.0")->version, "4.52.0");
    model->setNotifiedVersion("4.52.0");
    model->clearNotifiedVersion();
    model->syncUpgradeInfoVersion("4.52.0");
    EXPECT_EQ(told, (std::vector<std::string>{"4.52.0", "", "sync 4.52.0"}));
    EXPECT_TRUE(model->notifiedVersion().empty());

    model->requestManualCheck();
    ASSERT_TRUE(pending);
    pending({"4.52.0", "notes"});
    ASSERT_EQ(results.seen.size(), 1u);
    EXPECT_EQ(results.seen[0].version, "4.52.0");
    EXPECT_EQ(results.seen[0].detail, "notes");

    // A result that arrives after the model is gone reaches nobody.
    model->requestManualCheck();
    auto late = pending;
    model.reset();
    late({"4.53.0", ""});
    EXPECT_EQ(results.seen.size(), 1u);
}

TEST(UpgradeModelTest, WithoutAPortNothingIsPublishedButTheVersionIsKept) {
    UpgradeModel model(nullptr);
    Results results;
    model.checkResultSignal.connect(utils::makeSignalSlot<const UpgradeCheckResult>(&results, &Results::onResult));
    model.requestManualCheck();
    EXPECT_TRUE(results.seen.empty());
    EXPECT_TRUE(model.latestUpgradeVersion().empty());
    EXPECT_TRUE(model.currentVersion().empty());
    EXPECT_FALSE(model.upgradeInfoForVersion("1").has_value());
    model.setNotifiedVersion("4.52.0");
    EXPECT_EQ(model.notifiedVersion(), "4.52.0");
}

}  // namespace
}  // namespace client_core::homepage::upgrade
