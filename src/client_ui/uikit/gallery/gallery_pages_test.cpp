// The gallery's pages built in the test's own application, for what a
// screenshot alone does not tell: whether a control is in the state its row
// names.
#include "client_ui/uikit/gallery/gallery_pages.h"

#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

std::unique_ptr<QWidget> buildPage(const char* name) {
    const auto& all = kit_gallery::pages();
    const auto it = std::find_if(all.begin(), all.end(), [&](const auto& p) { return p.name == name; });
    if (it == all.end()) return nullptr;
    return std::unique_ptr<QWidget>(it->build(kit_gallery::Language::kEnglish));
}

// Each field row shows the state it is named after: only the read-only
// field refuses typing, only the error field has the error look.
TEST(GalleryFieldsPage, EachFieldIsInTheStateItsRowNames) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    const auto page = buildPage("fields");
    ASSERT_NE(page, nullptr);
    auto* grid = qobject_cast<QGridLayout*>(page->layout());
    ASSERT_NE(grid, nullptr);
    const struct {
        const char* name;
        bool editable;
        bool error;
    } rows[] = {
        {"normal", true, false},
        {"filled", true, false},
        {"error", true, true},
        {"read-only", false, false},
    };
    for (int row = 0; row < static_cast<int>(std::size(rows)); ++row) {
        const auto& expected = rows[row];
        SCOPED_TRACE(expected.name);
        auto* label = qobject_cast<QLabel*>(grid->itemAtPosition(row, 0)->widget());
        auto* field = qobject_cast<ui_kit::LineEditWidget*>(grid->itemAtPosition(row, 1)->widget());
        ASSERT_TRUE(label && field);
        EXPECT_EQ(label->text(), expected.name);
        EXPECT_EQ(field->isEditable(), expected.editable);
        EXPECT_EQ(field->error(), expected.error);
        const QString before = field->text();
        QTest::keyClicks(field->edit(), "x");
        EXPECT_EQ(field->text() != before, expected.editable) << field->text().toStdString();
    }
}

}  // namespace
