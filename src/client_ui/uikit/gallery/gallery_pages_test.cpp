// The gallery's pages built in the test's own application, for what a
// screenshot alone does not tell: whether a control is in the state its row
// names, and in which language the kit's own texts came out.
#include "client_ui/uikit/gallery/gallery_pages.h"

#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/screen_probe.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

namespace {

std::unique_ptr<QWidget> buildPage(const char* name, kit_gallery::Language language = kit_gallery::Language::kEnglish) {
    const auto& all = kit_gallery::pages();
    const auto it = std::find_if(all.begin(), all.end(), [&](const auto& p) { return p.name == name; });
    if (it == all.end()) return nullptr;
    return std::unique_ptr<QWidget>(it->build(language));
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

// The boxes' cancel and got-it buttons show the kit's own texts, not the
// page's: the gallery's --lang decides them only through the English pass it
// runs (or not) before any page. Its screenshot of each button must be the
// button of the same page built here in that language, pixel for pixel;
// both come from this machine's fonts.
TEST(KitGalleryLanguage, BoxesShowTheKitsOwnTextsInTheChosenLanguage) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    // Both pictures must show the buttons at rest, not under the pointer.
    ASSERT_TRUE(kit_test::movePointer(QPoint(1900, 1060)));
    orvo_test::TempDir dir;
    for (const auto& [language, name] :
         {std::pair{kit_gallery::Language::kChinese, "zh"}, {kit_gallery::Language::kEnglish, "en"}}) {
        SCOPED_TRACE(name);
        orvo_test::ProcessOptions options;
        options.timeout = std::chrono::seconds(60);
        const auto result =
            orvo_test::runProcess({(std::filesystem::path(ORVO_BINARY_DIR) / KIT_GALLERY_IN_BUILD).string(), "--lang",
                                   name, "--page", "boxes", "--shot", dir.path().string()},
                                  options);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const QImage shot = QImage(QString::fromStdString((dir / (std::string("boxes_") + name + ".png")).string()))
                                .convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(shot.isNull());

        std::optional<ui_text::testing::EnglishUiTexts> english;
        if (language == kit_gallery::Language::kEnglish) english.emplace();
        // In a tab widget of the gallery's size, so that it is laid out alike.
        QTabWidget tabs;
        const auto page = buildPage("boxes", language);
        ASSERT_NE(page, nullptr);
        tabs.addTab(page.get(), "boxes");
        tabs.resize(1000, 720);
        tabs.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
        ASSERT_EQ(page->size(), shot.size());
        const QImage here = page->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The confirm box's, the waiting box's (disabled) and the error box's.
        const auto buttons = page->findChildren<ui_kit::TextPushButton*>("cancelBtn");
        ASSERT_EQ(buttons.size(), 3);
        for (const auto* button : buttons) {
            const QRect area(button->mapTo(page.get(), QPoint(0, 0)), button->size());
            EXPECT_TRUE(shot.copy(area) == here.copy(area))
                << "the gallery's button at (" << area.x() << ", " << area.y() << ") does not show \""
                << button->text().toStdString() << "\"";
        }
    }
}

}  // namespace
