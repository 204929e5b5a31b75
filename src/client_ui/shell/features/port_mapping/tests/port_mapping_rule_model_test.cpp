// The rule list's model: a keyed comparison that emits one signal per
// real change.

#include "client_ui/shell/features/port_mapping/port_mapping_rule_model.h"

#include <gtest/gtest.h>

#include <QSet>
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
    // The same shown fields under another id are another rule.
    Rule renumbered = rule(4, "d");
    renumbered.id = 9;
    const Case cases[] = {
        {"same rows", first, 0, 0, 0, 0, -1},
        {"one status", statusChanged, 0, 0, 0, 1, 1},
        {"swap", {statusChanged[1], statusChanged[0], statusChanged[2]}, 0, 0, 1, 0, -1},
        {"vanished", {statusChanged[1], statusChanged[2]}, 0, 1, 0, 0, -1},
        {"added", {statusChanged[1], rule(4, "d"), statusChanged[2]}, 1, 0, 0, 0, -1},
        {"last vanished", {statusChanged[1], rule(4, "d")}, 0, 1, 0, 0, -1},
        {"first vanished", {rule(4, "d")}, 0, 1, 0, 0, -1},
        {"same fields, new id", {renumbered}, 1, 1, 0, 0, -1},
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

// A view keeps its hover and selection through persistent indexes: a moved
// rule's index follows it.
TEST(PortMappingRuleModelTest, MovedRuleKeepsItsPersistentIndex) {
    PortMappingRuleModel model;
    model.setRules({rule(1, "a"), rule(2, "b"), rule(3, "c")});
    const QPersistentModelIndex second(model.index(1, 0));
    const QPersistentModelIndex third(model.index(2, 0));
    Spies spies(model);
    model.setRules({rule(3, "c"), rule(1, "a"), rule(2, "b")});
    ASSERT_EQ(spies.moved.count(), 1);
    const QList<QVariant> move = spies.moved.at(0);
    EXPECT_EQ(move.at(1).toInt(), 2) << "first moved row";
    EXPECT_EQ(move.at(2).toInt(), 2) << "last moved row";
    EXPECT_EQ(move.at(4).toInt(), 0) << "destination";
    EXPECT_EQ(third.row(), 0);
    EXPECT_EQ(second.row(), 2);
    EXPECT_EQ(model.data(second, PortMappingRuleModel::kRuleIdRole).toULongLong(), 2u);
}

// Two rules under one id (a hand-edited rule file names "rule_1" and
// "rule_01") show the first only: the keyed comparison needs unique ids.
TEST(PortMappingRuleModelTest, RepeatedRuleIdShowsTheFirstRule) {
    PortMappingRuleModel model;
    model.setRules({rule(1, "a"), rule(1, "b"), rule(2, "c")});
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("a"));
    EXPECT_EQ(model.data(model.index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("c"));
    Spies spies(model);
    model.setRules({rule(2, "c"), rule(1, "a"), rule(2, "d")});
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(spies.moved.count(), 1);
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("c"));
    EXPECT_EQ(model.data(model.index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("a"));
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
    ASSERT_TRUE(model.findRow(7)) << "the first row";
    EXPECT_EQ(model.findRow(7)->name, "web");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("目标地址"));
    EXPECT_FALSE(model.headerData(2, Qt::Vertical, Qt::DisplayRole).isValid());
}

// An index a view kept from before the list shrank reads nothing: the row it
// names is gone, and the one just past the end is gone too.
TEST(PortMappingRuleModelTest, AnIndexPastTheShrunkListReadsNothing) {
    PortMappingRuleModel model;
    model.setRules({rule(1, "a", true, 1), rule(2, "b", true, 2), rule(3, "c", true, 3)});
    const QModelIndex last = model.index(2, 0);
    const QModelIndex lastStatus = model.index(2, 4);
    const QModelIndex middle = model.index(1, 0);
    model.setRules({rule(1, "a", true, 1), rule(2, "b", true, 2)});
    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_TRUE(last.isValid());
    for (const int role : {int(Qt::DisplayRole), int(Qt::UserRole), PortMappingRuleModel::kRuleIdRole,
                           PortMappingRuleModel::kActiveRole}) {
        EXPECT_FALSE(model.data(last, role).isValid()) << role;
        EXPECT_FALSE(model.data(lastStatus, role).isValid()) << role;
    }
    EXPECT_EQ(model.data(middle, Qt::DisplayRole).toString(), QStringLiteral("b")) << "the last row still reads";
    model.setRules({});
    EXPECT_FALSE(model.data(middle, PortMappingRuleModel::kRuleIdRole).isValid());
}

// Each field the list shows changes its row; a status nobody knows yet is
// the same whatever number it carries.
TEST(PortMappingRuleModelTest, EachShownFieldChangesOnlyItsRow) {
    struct Case {
        const char* name;
        void (*change)(Rule&);
        int changed;
    };
    const Case cases[] = {
        {"name", [](Rule& r) { r.name = "renamed"; }, 1},
        {"local port", [](Rule& r) { r.localPort += 1; }, 1},
        {"target host", [](Rule& r) { r.targetHost = "10.0.0.2"; }, 1},
        {"target port", [](Rule& r) { r.targetPort += 1; }, 1},
        {"active", [](Rule& r) { r.active = !r.active; }, 1},
        {"error code", [](Rule& r) { r.errorCode += 1; }, 1},
        {"status becomes known", [](Rule& r) { r.statusKnown = true; }, 1},
        {"unknown status number", [](Rule& r) { r.status = 5; }, 0},
    };
    for (const Case& c : cases) {
        PortMappingRuleModel model;
        const std::vector<Rule> first{rule(1, "a"), rule(2, "b")};
        model.setRules(first);
        std::vector<Rule> next = first;
        c.change(next[1]);
        Spies spies(model);
        model.setRules(next);
        ASSERT_EQ(spies.changed.count(), c.changed) << c.name;
        EXPECT_EQ(spies.inserted.count() + spies.removed.count() + spies.moved.count(), 0) << c.name;
        if (c.changed) {
            EXPECT_EQ(spies.changed.at(0).at(0).toModelIndex().row(), 1) << c.name;
        }
    }
    PortMappingRuleModel model;
    model.setRules({rule(1, "a", true, 1)});
    Spies spies(model);
    model.setRules({rule(1, "a", true, 2)});
    EXPECT_EQ(spies.changed.count(), 1) << "a known status that changes";
    EXPECT_EQ(model.data(model.index(0, 4), Qt::DisplayRole).toInt(), 2);
}

TEST(PortMappingRuleModelTest, EveryColumnRoleAndHeader) {
    PortMappingRuleModel model;
    Rule web = rule(7, "web", true, 3);
    web.targetHost = "10.1.2.3";
    web.targetPort = 8443;
    model.setRules({web, rule(8, "db")});
    for (int role : {int(Qt::DisplayRole), int(Qt::UserRole)}) {
        EXPECT_EQ(model.data(model.index(0, 0), role).toString(), QStringLiteral("web")) << role;
        EXPECT_EQ(model.data(model.index(0, 1), role).toInt(), 8007) << role;
        EXPECT_EQ(model.data(model.index(0, 2), role).toString(), QStringLiteral("10.1.2.3")) << role;
        EXPECT_EQ(model.data(model.index(0, 3), role).toInt(), 8443) << role;
        EXPECT_EQ(model.data(model.index(0, 4), role).toInt(), 3) << role;
        EXPECT_FALSE(model.data(model.index(0, 5), role).isValid()) << role;
    }
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::ToolTipRole).isValid());
    EXPECT_EQ(model.data(model.index(1, 3), PortMappingRuleModel::kRuleIdRole).toULongLong(), 8u);
    EXPECT_FALSE(model.data(model.index(1, 3), PortMappingRuleModel::kActiveRole).toBool());
    EXPECT_EQ(model.data(model.index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("db")) << "the last row";
    ASSERT_TRUE(model.findRow(8));
    EXPECT_EQ(model.findRow(8)->name, "db");
    EXPECT_EQ(model.columnCount(), 6);

    QStringList headers;
    for (int section = 0; section <= 6; ++section) {
        headers << model.headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    EXPECT_EQ(headers.size(), 7);
    EXPECT_EQ(QSet<QString>(headers.begin(), headers.begin() + 6).size(), 6) << "six distinct headings";
    for (int section = 0; section < 6; ++section) EXPECT_FALSE(headers[section].isEmpty()) << section;
    EXPECT_TRUE(headers[6].isEmpty()) << "no seventh heading";
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
}

}  // namespace
}  // namespace client_ui::port_mapping
