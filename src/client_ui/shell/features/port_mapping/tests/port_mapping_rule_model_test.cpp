// The rule list's model: a keyed comparison that emits one signal per
// real change.

#include "client_ui/shell/features/port_mapping/port_mapping_rule_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>


namespace client_ui::port_mapping {
namespace {

using Rule = ::port_mapping::PortMappingRuleInfo;

Rule rule(uint64_t id, const char* name, bool statusKnown = false, int32_t status = 0) {
    Rule r;
    r.id = id;
    r.name = name;
    r.localPort = 8000 + static_cast<int32_t>(id);
    r.targetHost = "127.0.0.1";
    r.targetPort = 80;
    r.statusKnown = statusKnown;
    r.status = status;
    return r;
}

struct Spies {
    explicit Spies(PortMappingRuleModel& model)
        : inserted(&model, &QAbstractItemModel::rowsInserted),
          removed(&model, &QAbstractItemModel::rowsRemoved),
          moved(&model, &QAbstractItemModel::rowsMoved),
          changed(&model, &QAbstractItemModel::dataChanged) {}
    QSignalSpy inserted, removed, moved, changed;
};

TEST(PortMappingRuleModelTest, EmitsOneSignalPerRealChange) {
    PortMappingRuleModel model;
    const std::vector<Rule> first{rule(1, "a"), rule(2, "b"), rule(3, "c")};
    model.setRules(first);
    ASSERT_EQ(model.rowCount(), 3);

    struct Case {
        const char* name;
        std::vector<Rule> rows;
        int inserted, removed, moved, changed;
        int changedRow;
    };
    std::vector<Rule> statusChanged = first;
    statusChanged[1].statusKnown = true;
    statusChanged[1].status = 2;
    const Case cases[] = {
        {"same rows", first, 0, 0, 0, 0, -1},
        {"one status", statusChanged, 0, 0, 0, 1, 1},
        {"swap", {statusChanged[1], statusChanged[0], statusChanged[2]}, 0, 0, 1, 0, -1},
        {"vanished", {statusChanged[1], statusChanged[2]}, 0, 1, 0, 0, -1},
        {"added", {statusChanged[1], rule(4, "d"), statusChanged[2]}, 1, 0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        Spies spies(model);
        model.setRules(c.rows);
        EXPECT_EQ(spies.inserted.count(), c.inserted) << c.name;
        EXPECT_EQ(spies.removed.count(), c.removed) << c.name;
        EXPECT_EQ(spies.moved.count(), c.moved) << c.name;
        ASSERT_EQ(spies.changed.count(), c.changed) << c.name;
        if (c.changedRow >= 0) {
            EXPECT_EQ(spies.changed.at(0).at(0).toModelIndex().row(), c.changedRow) << c.name;
            EXPECT_EQ(spies.changed.at(0).at(1).toModelIndex().column(), PortMappingRuleModel::kColumnCount - 1);
        }
        ASSERT_EQ(model.rowCount(), static_cast<int>(c.rows.size())) << c.name;
        for (int i = 0; i < model.rowCount(); ++i) {
            EXPECT_EQ(model.data(model.index(i, 0), PortMappingRuleModel::kRuleIdRole).toULongLong(), c.rows[i].id)
                << c.name << " row " << i;
        }
    }
}

TEST(PortMappingRuleModelTest, DataByColumnAndRole) {
    PortMappingRuleModel model;
    Rule failed = rule(7, "web", true, 1);
    failed.active = true;
    model.setRules({failed, rule(8, "db")});
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("web"));
    EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toInt(), 8007);
    EXPECT_EQ(model.data(model.index(0, 4), Qt::DisplayRole).toInt(), 1);
    EXPECT_FALSE(model.data(model.index(1, 4), Qt::DisplayRole).isValid()) << "no known status";
    EXPECT_TRUE(model.data(model.index(0, 5), PortMappingRuleModel::kActiveRole).toBool());
    EXPECT_FALSE(model.data(model.index(5, 0), Qt::DisplayRole).isValid());
    EXPECT_EQ(model.rowOfRule(8), 1);
    EXPECT_EQ(model.rowOfRule(9), -1);
    EXPECT_FALSE(model.findRow(9));
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("目标地址"));
    EXPECT_FALSE(model.headerData(2, Qt::Vertical, Qt::DisplayRole).isValid());
}

}  // namespace
}  // namespace client_ui::port_mapping
