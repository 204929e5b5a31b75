// The rule list on a real display: empty state, status cells, the switch
// and the failure tip, driven with real mouse events.

#include "client_ui/shell/features/port_mapping/port_mapping_content_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "client_ui/shell/features/port_mapping/port_mapping_delegate.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::port_mapping {
namespace {

using Rule = ::port_mapping::PortMappingRuleInfo;

Rule rule(uint64_t id, const char* name, bool active, bool statusKnown, int32_t status, int32_t errorCode = 0) {
    Rule r;
    r.id = id;
    r.name = name;
    r.localPort = 8000 + static_cast<int32_t>(id);
    r.targetHost = "127.0.0.1";
    r.targetPort = 80;
    r.active = active;
    r.statusKnown = statusKnown;
    r.status = status;
    r.errorCode = errorCode;
    return r;
}

class ContentWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        content_.resize(872, 560);
        content_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&content_));
    }
    QRect cell(int row, int column) const { return content_.table()->visualRect(content_.model()->index(row, column)); }
    QWidget* viewport() const { return content_.table()->viewport(); }
    void shoot(const char* name) {
        const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
        if (dir.isEmpty()) return;
        QApplication::processEvents();
        content_.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name) + ".png"));
    }

    PortMappingContentWidget content_;
};

TEST_F(ContentWidgetTest, EmptyStateCoversTheTableUntilTheFirstRule) {
    auto* empty = content_.findChild<PortMappingEmptyWidget*>();
    ASSERT_NE(empty, nullptr);
    content_.setRules({});
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->geometry(), viewport()->rect());
    QSignalSpy adds(&content_, &PortMappingContentWidget::addRequested);
    Q_EMIT empty->addClicked();
    EXPECT_EQ(adds.count(), 1);
    shoot("port_mapping_list_empty");
    content_.setRules({rule(1, "web", true, true, 0)});
    EXPECT_FALSE(empty->isVisible());
}

TEST_F(ContentWidgetTest, TheSwitchTogglesWithTheLeftButtonAndActivatingRulesSpin) {
    content_.setRules({rule(1, "web", true, true, 0), rule(2, "db <b>x</b>", false, true, 1, 2),
                       rule(3, "cache", true, false, 0)});
    QSignalSpy toggles(&content_, &PortMappingContentWidget::toggleRequested);
    const QPoint onSwitch = PortMappingDelegate::switchRect(cell(0, 5)).center();
    QTest::mouseClick(viewport(), Qt::RightButton, {}, onSwitch);
    EXPECT_EQ(toggles.count(), 0) << "a right click does nothing";
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, onSwitch);
    ASSERT_EQ(toggles.count(), 1);
    EXPECT_EQ(toggles.at(0).at(0).toULongLong(), 1u);
    EXPECT_FALSE(toggles.at(0).at(1).toBool()) << "an active rule is switched off";

    QSignalSpy retries(&content_, &PortMappingContentWidget::retryRequested);
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, PortMappingDelegate::retryRect(cell(1, 4)).center());
    ASSERT_EQ(retries.count(), 1);
    EXPECT_EQ(retries.at(0).at(0).toULongLong(), 2u);
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, PortMappingDelegate::retryRect(cell(0, 4)).center());
    EXPECT_EQ(retries.count(), 1) << "only a failed rule has a retry link";

    EXPECT_FALSE(content_.delegate()->isSpinning());
    content_.setRules({rule(1, "web", true, true, 2), rule(2, "db <b>x</b>", false, true, 1, 2),
                       rule(3, "cache", true, false, 0)});
    EXPECT_TRUE(content_.delegate()->isSpinning());
    shoot("port_mapping_list");
    content_.setRules({rule(1, "web", true, true, 0), rule(2, "db <b>x</b>", false, true, 1, 2),
                       rule(3, "cache", true, false, 0)});
    EXPECT_FALSE(content_.delegate()->isSpinning());
}

TEST_F(ContentWidgetTest, HoveringTheInfoIconExplainsTheFailure) {
    content_.setRules({rule(1, "web", true, true, 0), rule(2, "db", false, true, 1, 2), rule(3, "x", false, true, 1, 4)});
    QTest::mouseMove(viewport(), PortMappingDelegate::infoRect(cell(1, 4)).center());
    ASSERT_TRUE(kit_test::waitUntil([&] { return content_.tip() && content_.tip()->isVisible(); }));
    EXPECT_TRUE(content_.tip()->text().contains(QStringLiteral("1024")));
    EXPECT_EQ(content_.tip()->width(), 272);
    if (!qgetenv("ORVO_SHOT_DIR").isEmpty()) {
        content_.tip()->grab().save(QDir(qgetenv("ORVO_SHOT_DIR")).filePath("port_mapping_tip.png"));
    }
    // Off the icon within the same cell.
    QTest::mouseMove(viewport(), QPoint(cell(1, 4).left() + 30, cell(1, 4).center().y()));
    EXPECT_TRUE(kit_test::waitUntil([&] { return !content_.tip()->isVisible(); }));
    // Code 4 has no text: no tip.
    QTest::mouseMove(viewport(), PortMappingDelegate::infoRect(cell(2, 4)).center());
    QTest::qWait(50);
    EXPECT_FALSE(content_.tip()->isVisible());
    EXPECT_TRUE(portMappingFailureText(0).isEmpty());
}

}  // namespace
}  // namespace client_ui::port_mapping
