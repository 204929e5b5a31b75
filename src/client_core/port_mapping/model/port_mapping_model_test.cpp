// The model once shut down (its window closing): the rule file still
// follows edits, but nothing is emitted any more and a created rule's
// deferred activation is dropped.

#include "client_core/port_mapping/model/port_mapping_model.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "tests/support/temp_dir.h"

namespace port_mapping {
namespace {

struct Events {
    int changed = 0;
    int activationFailed = 0;
    void onChanged() { ++changed; }
    void onActivationFailed(const PortMappingRuleActivationFailedEvent&) { ++activationFailed; }
};

TEST(PortMappingModelTest, AfterShutdownEditsReachTheFileButNothingIsEmittedOrActivated) {
    orvo_test::TempDir dir{"orvo-pm-model-"};
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
    Events events;
    std::unique_ptr<PortMappingModel> model;
    std::uint64_t created = 0;
    std::uint64_t createdLater = 0;
    gui.run([&] {
        model = std::make_unique<PortMappingModel>("dev-7", dir.path());
        model->changed.connect(utils::makeSignalSlot<>(&events, &Events::onChanged));
        model->ruleActivationFailed.connect(utils::makeSignalSlot<const PortMappingRuleActivationFailedEvent>(
            &events, &Events::onActivationFailed));
        created = model->createRule("web", 18080, "127.0.0.1", 80);  // its activation is posted
        EXPECT_EQ(events.changed, 1);
        model->shutdown();

        createdLater = model->createRule("ssh", 18022, "127.0.0.1", 22);
        // An inactive rule keeps its id when its endpoint changes.
        EXPECT_TRUE(model->updateRule(created, "web2", 18081, "127.0.0.1", 80));
        EXPECT_TRUE(model->findRule(created).has_value());
        const auto copy = model->duplicateRule(created);
        ASSERT_TRUE(copy.has_value());
        ASSERT_TRUE(model->findRule(*copy).has_value());
        EXPECT_FALSE(model->findRule(*copy)->active) << "a copy starts switched off";
        EXPECT_EQ(model->findRule(*copy)->localPort, 18081);
        const std::vector<PortMappingRule> withCopy = PortMappingRuleFile(dir.path(), "dev-7").load();
        ASSERT_EQ(withCopy.size(), 3u);
        EXPECT_EQ(withCopy.back().id, *copy);
        EXPECT_EQ(withCopy.back().order, 2) << "a copy goes to the end of the list";
        EXPECT_TRUE(model->setRuleActive(createdLater, true));
        EXPECT_TRUE(model->deleteRule(*copy));
    });
    gui.run([] {});  // the posted activation has had its turn
    EXPECT_EQ(events.changed, 1) << "a shut-down model emitted";
    EXPECT_EQ(events.activationFailed, 0);

    PortMappingRuleFile file(dir.path(), "dev-7");
    const std::vector<PortMappingRule> stored = file.load();
    ASSERT_EQ(stored.size(), 2u);
    for (const PortMappingRule& rule : stored) {
        SCOPED_TRACE(rule.name);
        if (rule.id == created) {
            EXPECT_EQ(rule.name, "web2");
            EXPECT_EQ(rule.localPort, 18081);
            EXPECT_EQ(rule.order, 0);
            EXPECT_FALSE(rule.active) << "the deferred activation ran after shutdown";
        } else {
            EXPECT_EQ(rule.id, createdLater);
            EXPECT_EQ(rule.order, 1) << "a new rule goes to the end of the list";
            EXPECT_TRUE(rule.active);
        }
    }
    gui.run([&] {
        model.reset();
        core.reset();
    });
}

// A new rule switches itself on at the model's next turn unless it was
// switched off before; its host is kept in its canonical form, so the same
// endpoint written another way keeps a switched-on rule's id. A copy of a
// switched-on rule starts off, and a deleted rule is gone from memory too.
TEST(PortMappingModelTest, ANewRuleSwitchesOnAtTheNextTurnUnlessSwitchedOffFirst) {
    orvo_test::TempDir dir{"orvo-pm-model-"};
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
    Events events;
    Events unstorableEvents;
    std::unique_ptr<PortMappingModel> model;
    std::unique_ptr<PortMappingModel> unstorable;
    std::uint64_t web = 0;
    std::uint64_t ssh = 0;
    gui.run([&] {
        model = std::make_unique<PortMappingModel>("dev-4", dir.path());
        model->ruleActivationFailed.connect(utils::makeSignalSlot<const PortMappingRuleActivationFailedEvent>(
            &events, &Events::onActivationFailed));
        web = model->createRule("web", 18080, "127.000.0.010", 80);
        ssh = model->createRule("ssh", 18022, "127.0.0.1", 22);
        ASSERT_NE(web, 0u);
        ASSERT_NE(ssh, 0u);
        EXPECT_EQ(model->findRule(web)->targetHost, "127.0.0.10");
        EXPECT_FALSE(model->findRule(web)->active) << "not before the model's next turn";
        EXPECT_TRUE(model->setRuleActive(ssh, false));
        const std::uint64_t gone = model->createRule("gone", 18023, "127.0.0.1", 23);
        EXPECT_TRUE(model->deleteRule(gone)) << "deleted before its turn";
        // A rule whose switching on cannot be stored reports it.
        unstorable = std::make_unique<PortMappingModel>("dev-3", dir.path());
        unstorable->ruleActivationFailed.connect(utils::makeSignalSlot<const PortMappingRuleActivationFailedEvent>(
            &unstorableEvents, &Events::onActivationFailed));
        ASSERT_NE(unstorable->createRule("db", 15432, "127.0.0.1", 5432), 0u);
        const std::filesystem::path file = dir / "port_mapping" / "rule_dev-3.ini";
        std::filesystem::remove(file);
        std::filesystem::create_directory(file);
    });
    gui.run([] {});  // the posted activations have had their turn
    gui.run([&] {
        ASSERT_TRUE(model->findRule(web).has_value());
        EXPECT_TRUE(model->findRule(web)->active);
        EXPECT_FALSE(model->findRule(ssh)->active) << "switched off before its turn";
        EXPECT_EQ(events.activationFailed, 0);
        EXPECT_EQ(unstorableEvents.activationFailed, 1);
        EXPECT_FALSE(unstorable->rules()[0].active);
        unstorable->shutdown();
        EXPECT_TRUE(model->updateRule(web, "web", 18080, "127.0.0.010", 80));
        ASSERT_TRUE(model->findRule(web).has_value()) << "the same endpoint keeps the id";
        EXPECT_EQ(model->findRule(web)->targetHost, "127.0.0.10");
        const auto copy = model->duplicateRule(web);
        ASSERT_TRUE(copy.has_value());
        EXPECT_FALSE(model->findRule(*copy)->active) << "a copy starts switched off";
        EXPECT_TRUE(model->deleteRule(*copy));
        EXPECT_FALSE(model->findRule(*copy).has_value());
        EXPECT_FALSE(model->deleteRule(*copy));
        model->shutdown();
    });
    const std::vector<PortMappingRule> stored = PortMappingRuleFile(dir.path(), "dev-4").load();
    ASSERT_EQ(stored.size(), 2u);
    for (const PortMappingRule& rule : stored) EXPECT_EQ(rule.active, rule.id == web) << rule.name;
    gui.run([&] {
        unstorable.reset();
        model.reset();
        core.reset();
    });
}

// A rule file that can no longer be written: each change that has to be
// stored fails, and the rules in memory stay as they were.
TEST(PortMappingModelTest, ChangesThatCannotBeStoredFailAndChangeNothing) {
    orvo_test::TempDir dir{"orvo-pm-model-"};
    const std::filesystem::path file = dir / "port_mapping" / "rule_dev-9.ini";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "[rule_4]\nname=old\nlocalPort=18080\ntargetHost=127.0.0.1\ntargetPort=80\nactive=false\n";
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
    gui.run([&] {
        PortMappingModel model("dev-9", dir.path());
        ASSERT_TRUE(model.findRule(4).has_value());
        std::filesystem::remove(file);
        std::filesystem::create_directory(file);
        EXPECT_EQ(model.createRule("web", 18081, "127.0.0.1", 81), 0u);
        EXPECT_FALSE(model.updateRule(4, "new", 18082, "127.0.0.1", 82));
        EXPECT_FALSE(model.duplicateRule(4).has_value());
        EXPECT_FALSE(model.setRuleActive(4, true));
        ASSERT_EQ(model.rules().size(), 1u);
        EXPECT_EQ(model.rules()[0].name, "old");
        EXPECT_EQ(model.rules()[0].localPort, 18080);
        EXPECT_FALSE(model.rules()[0].active);
        model.shutdown();
    });
    gui.run([&] {
        core.reset();
        return 0;
    });
}

// A stored rule that no longer passes the checks loads switched off: it can
// be switched off again but not on, and the file keeps it off.
TEST(PortMappingModelTest, AnInvalidStoredRuleCanBeSwitchedOffButNotOn) {
    orvo_test::TempDir dir{"orvo-pm-model-"};
    std::filesystem::create_directories(dir / "port_mapping");
    std::ofstream(dir / "port_mapping" / "rule_dev-8.ini")
        << "[rule_3]\nname=bad\nlocalPort=70000\ntargetHost=127.0.0.1\ntargetPort=80\nactive=true\n";
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
    gui.run([&] {
        PortMappingModel model("dev-8", dir.path());
        ASSERT_TRUE(model.findRule(3).has_value());
        EXPECT_FALSE(model.findRule(3)->active);
        EXPECT_FALSE(model.setRuleActive(3, true));
        EXPECT_FALSE(model.findRule(3)->active);
        EXPECT_TRUE(model.setRuleActive(3, false));
        EXPECT_FALSE(model.restartRule(3)) << "not connected";
        model.shutdown();
    });
    const std::vector<PortMappingRule> stored = PortMappingRuleFile(dir.path(), "dev-8").load();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_FALSE(stored[0].active);
    gui.run([&] {
        core.reset();
        return 0;
    });
}

// Each field that fails the checks refuses a new rule or an edit, and a
// stored rule that fails them is not copied; nothing reaches the file.
TEST(PortMappingModelTest, InvalidDefinitionsAreRefusedByEveryEdit) {
    orvo_test::TempDir dir{"orvo-pm-model-"};
    std::filesystem::create_directories(dir / "port_mapping");
    std::ofstream(dir / "port_mapping" / "rule_dev-6.ini")
        << "[rule_3]\nname=bad\nlocalPort=0\ntargetHost=127.0.0.1\ntargetPort=80\nactive=false\n";
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
    gui.run([&] {
        PortMappingModel model("dev-6", dir.path());
        const std::uint64_t good = model.createRule("web", 18080, "127.0.0.1", 80);
        ASSERT_NE(good, 0u);
        struct Case {
            const char* name;
            std::int32_t localPort;
            const char* host;
            std::int32_t targetPort;
        };
        for (const Case& c : {Case{"", 18081, "127.0.0.1", 81}, Case{"n", 0, "127.0.0.1", 81},
                              Case{"n", 65536, "127.0.0.1", 81}, Case{"n", 18081, "", 81},
                              Case{"n", 18081, "127.0.0.1", 0}, Case{"n", 18081, "127.0.0.1", 65536}}) {
            SCOPED_TRACE(std::string(c.name) + ":" + std::to_string(c.localPort) + ":" + c.host + ":" +
                         std::to_string(c.targetPort));
            EXPECT_EQ(model.createRule(c.name, c.localPort, c.host, c.targetPort), 0u);
            EXPECT_FALSE(model.updateRule(good, c.name, c.localPort, c.host, c.targetPort));
        }
        EXPECT_FALSE(model.duplicateRule(3).has_value());
        ASSERT_EQ(model.rules().size(), 2u);
        EXPECT_EQ(model.findRule(good)->name, "web");
        EXPECT_EQ(model.findRule(good)->localPort, 18080);
        model.shutdown();
    });
    EXPECT_EQ(PortMappingRuleFile(dir.path(), "dev-6").load().size(), 2u);
    gui.run([&] {
        core.reset();
        return 0;
    });
}

// A switched-on rule whose endpoint changes is stored under a new id, the
// old one gone; a change of its name alone keeps the id.
TEST(PortMappingModelTest, AnActiveRuleWithANewEndpointGetsANewId) {
    orvo_test::TempDir dir{"orvo-pm-model-"};
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
    std::uint64_t first = 0;
    std::uint64_t replaced = 0;
    gui.run([&] {
        PortMappingModel model("dev-5", dir.path());
        first = model.createRule("web", 18080, "127.0.0.1", 80);
        ASSERT_TRUE(model.setRuleActive(first, true));
        EXPECT_TRUE(model.updateRule(first, "renamed", 18080, "127.0.0.1", 80));
        EXPECT_TRUE(model.findRule(first).has_value());
        // Each part of the endpoint alone is a new endpoint.
        const struct {
            std::int32_t localPort;
            const char* host;
            std::int32_t targetPort;
        } endpoints[] = {{18090, "127.0.0.1", 80}, {18090, "127.0.0.2", 80}, {18090, "127.0.0.2", 81}};
        replaced = first;
        for (const auto& e : endpoints) {
            const std::uint64_t before = replaced;
            EXPECT_TRUE(model.updateRule(before, "renamed", e.localPort, e.host, e.targetPort));
            EXPECT_FALSE(model.findRule(before).has_value()) << e.host << ":" << e.targetPort;
            ASSERT_EQ(model.rules().size(), 1u);
            replaced = model.rules()[0].id;
            EXPECT_NE(replaced, before);
            EXPECT_EQ(model.rules()[0].localPort, e.localPort);
            EXPECT_EQ(model.rules()[0].targetHost, e.host);
            EXPECT_EQ(model.rules()[0].targetPort, e.targetPort);
            EXPECT_TRUE(model.rules()[0].active);
        }
        model.shutdown();
    });
    const std::vector<PortMappingRule> stored = PortMappingRuleFile(dir.path(), "dev-5").load();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, replaced);
    EXPECT_EQ(stored[0].name, "renamed");
    gui.run([&] {
        core.reset();
        return 0;
    });
}

}  // namespace
}  // namespace port_mapping
