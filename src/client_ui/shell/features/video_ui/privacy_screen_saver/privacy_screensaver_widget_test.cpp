// The privacy screensaver chooser on the test display: what it shows for
// the presenter's renders, the cards, decoded images, the checks of a
// chosen custom image (a fixture folder of files at and beyond the limits)
// and the save-failure toast.
#include "client_ui/shell/features/video_ui/privacy_screen_saver/privacy_screensaver_widget.h"

#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/privacy_screen_saver/screensaver_cards.h"
#include "client_ui/shell/features/video_ui/video_message_boxes.h"
#include "client_core/video/presenter/privacy_screensaver_presenter.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/scroll_widgets.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/stateful_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QFileDialog>
#include <QImage>
#include <QImageWriter>
#include <QMovie>
#include <QPointer>
#include <QScrollBar>
#include <QThread>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace client_ui::video_ui {
namespace {

using client_core::video::PrivacyScreensaverViewState;

// Grabs the widget into a PNG named after the call, but just when ORVO_SHOT_DIR is set; ordinary
// runs write no pictures. Nothing is asserted here, so a folder that cannot be written to does not
// fail a test.
void shoot(QWidget* widget, const char* name) {
    const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
    if (!folder.isEmpty()) widget->grab().save(QString("%1/%2.png").arg(QString::fromLocal8Bit(folder), name));
}

// Encodes a one-colour picture in memory, in the byte form the chooser takes for a loaded image.
// PNG loses nothing, so a test can later compare a shown pixel with the exact colour it passed in.
// The returned vector is a copy and outlives the buffer.
std::vector<uint8_t> pngBytes(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

// Builds presets p0, p1 and so on, each with its own address, and makes p1 both the current and
// the saved choice. With a count of 1 there is just p0, so that choice names no existing card. The
// saving, uploading, on and changed flags keep their defaults; tests set what they need.
PrivacyScreensaverViewState stateWithPresets(int count) {
    PrivacyScreensaverViewState state;
    state.selectedType = "preset";
    state.selectedPresetId = "p1";
    state.savedType = "preset";
    state.savedPresetId = "p1";
    for (int i = 0; i < count; ++i) {
        state.presets.push_back({"p" + std::to_string(i), "https://images.test/p" + std::to_string(i) + ".png", 0});
    }
    return state;
}

// Gives each test a freshly built chooser that is already on screen. The English texts are
// declared before the chooser and are therefore destroyed after it, so they stay in force while
// the widget is torn down.
class ChooserTest : public ::testing::Test {
protected:
    // Without a display the skip leaves before the chooser is built, and gtest then does not run
    // the test body, so no test meets the null pointer. The wait for exposure matters because many
    // tests ask for real visibility or send mouse events.
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        chooser_ = std::make_unique<PrivacyScreensaverWidget>("dev-1", false, nullptr, nullptr);
        chooser_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser_.get()));
    }
    // The question over the chooser, or null.
    VideoQuestionMessageBox* overlayBox() const { return chooser_->findChild<VideoQuestionMessageBox*>(); }
    // Returns an empty string when no question is open, so a test that expects a text fails with a
    // message instead of crashing. The label holds HTML, which is why callers look for the escaped
    // form of a text.
    QString overlayText() const {
        VideoQuestionMessageBox* box = overlayBox();
        auto* label = box ? box->findChild<ui_kit::HtmlLabel*>("contentLabel") : nullptr;
        return label ? label->text() : QString();
    }
    // isVisibleTo asks whether the icon would show if the box did, so the answer does not depend
    // on the state of the windows around it.
    bool overlayIconShown() const {
        VideoQuestionMessageBox* box = overlayBox();
        auto* icon = box ? box->findChild<QWidget*>("iconLabel") : nullptr;
        return icon && icon->isVisibleTo(box);
    }

    ui_text::testing::EnglishUiTexts english_;
    std::unique_ptr<PrivacyScreensaverWidget> chooser_;
};

TEST_F(ChooserTest, RendersCardsBadgesAndTheConfirmButton) {
    // A chooser that has not been rendered yet is on its loading page and offers nothing to
    // confirm.
    EXPECT_EQ(chooser_->currentPage(), PrivacyScreensaverWidget::kLoadingPage);
    EXPECT_FALSE(chooser_->confirmButton()->isVisible());

    PrivacyScreensaverViewState state = stateWithPresets(7);
    chooser_->render(state);
    ASSERT_EQ(chooser_->currentPage(), PrivacyScreensaverWidget::kContentPage);
    // This name is used just as long as the presets stay the same. Once a render may have replaced
    // the cards, the test asks the chooser for them again.
    const auto& cards = chooser_->presetCards();
    ASSERT_EQ(cards.size(), 7u);
    // Three rows of three, three and one.
    EXPECT_EQ(cards[3]->y(), cards[5]->y());
    EXPECT_GT(cards[3]->y(), cards[0]->y());
    EXPECT_GT(cards[6]->y(), cards[3]->y());
    EXPECT_EQ(cards[6]->x(), cards[0]->x());
    EXPECT_TRUE(cards[1]->isSelected());
    EXPECT_TRUE(cards[1]->isBadgeVisible());
    EXPECT_EQ(cards[1]->badge()->text(), ui_text::kLastUsed);
    EXPECT_FALSE(cards[0]->isSelected());
    // Qt reads a single & in a button text as a shortcut mark, so a literal one is stored doubled.
    // The replacement undoes that before the texts are compared.
    EXPECT_EQ(chooser_->confirmButton()->text().replace("&&", "&"), ui_text::kConfirmEnable);
    EXPECT_TRUE(chooser_->confirmButton()->isEnabled());

    // The same presets again: no new cards; images and outline stay.
    chooser_->onImageLoaded(state.presets[1].imageUrl, pngBytes({1920, 1080}, Qt::darkCyan));
    // The picture is not on the card as soon as the call returns, so the test polls the card's
    // state until the decoded image has arrived.
    ASSERT_TRUE(kit_test::waitUntil([&] { return cards[1]->state() == ScreensaverCardWidget::kImage; }));
    const int rebuilds = chooser_->rebuilds();
    state.privacyScreenOn = true;  // the screensaver is on and nothing changed
    chooser_->render(state);
    // An unchanged counter together with the kept image shows that the render updated the existing
    // cards. New cards would have lost the picture loaded above and gone back to loading.
    EXPECT_EQ(chooser_->rebuilds(), rebuilds);
    EXPECT_EQ(chooser_->presetCards()[1]->state(), ScreensaverCardWidget::kImage);
    EXPECT_EQ(chooser_->confirmButton()->text(), ui_text::kChangePrivacyScreen);
    EXPECT_FALSE(chooser_->confirmButton()->isEnabled());
    EXPECT_EQ(cards[1]->badge()->text(), ui_text::kInUse);
    shoot(chooser_.get(), "privacy_chooser");

    // A preset whose id or picture changed gets a card of its own.
    for (const bool idChanged : {true, false}) {
        // Each round first returns to the unchanged presets, so exactly one thing differs in the
        // render that follows. The counter is read after this step because in the second round the
        // return itself undoes the new id and so replaces cards.
        chooser_->render(state);
        PrivacyScreensaverViewState changed = state;
        (idChanged ? changed.presets[6].id : changed.presets[6].imageUrl) += "-new";
        const int before = chooser_->rebuilds();
        chooser_->render(changed);
        EXPECT_EQ(chooser_->rebuilds(), before + 1) << (idChanged ? "a new id" : "a new picture");
        EXPECT_EQ(chooser_->presetCards()[6]->presetId().toStdString(), changed.presets[6].id);
        EXPECT_EQ(chooser_->presetCards()[6]->imageUrl().toStdString(), changed.presets[6].imageUrl);
    }
    chooser_->render(state);

    // The badge marks the preset last used only while a preset is what was
    // saved: an own image saved leaves every preset without one.
    PrivacyScreensaverViewState ownSaved = state;
    // The saved preset id is still p1 here. The badge must therefore depend on the saved type as
    // well as on the id.
    ownSaved.savedType = "custom";
    chooser_->render(ownSaved);
    for (const ScreensaverCardWidget* card : chooser_->presetCards()) EXPECT_FALSE(card->isBadgeVisible());

    // A custom choice without its picture outlines nothing.
    state.selectedType = "custom";
    chooser_->render(state);
    EXPECT_FALSE(chooser_->customCard()->isSelected());
    for (const ScreensaverCardWidget* card : chooser_->presetCards()) EXPECT_FALSE(card->isSelected());

    // The selected preset id stays p1 while the type is empty, which shows that an id alone does
    // not outline a card. The screensaver is switched off too, so the disabled button can be
    // explained by the missing choice and not by an unchanged one.
    state.selectedType.clear();
    state.privacyScreenOn = false;
    chooser_->render(state);
    EXPECT_FALSE(chooser_->confirmButton()->isEnabled()) << "nothing selected";
    for (const ScreensaverCardWidget* card : chooser_->presetCards()) {
        EXPECT_FALSE(card->isSelected()) << "a preset id without a preset selection outlines no card";
    }
}

TEST_F(ChooserTest, ImagesThatDoNotDecodeFailTheirCardAndACustomImageFallsBack) {
    // The leftover preset choice is p0 and the saved one is p1. When the custom image fails, the
    // outline lands on p1 if the chooser returns to what was saved, and on p0 if it merely drops
    // the custom type.
    PrivacyScreensaverViewState state = stateWithPresets(2);
    state.customImage = "https://images.test/mine.png";
    state.selectedType = "custom";
    state.selectedPresetId = "p0";  // the saved preset is p1
    chooser_->render(state);
    ASSERT_NE(chooser_->customCard(), nullptr);
    EXPECT_TRUE(chooser_->customCard()->isSelected());
    EXPECT_FALSE(chooser_->presetCards()[1]->isSelected());

    // These few bytes match no picture format, so both addresses reach their cards and then fail
    // in decoding. That is a different path from onImageLoadFailed, where no bytes come at all.
    chooser_->onImageLoaded(state.presets[0].imageUrl, {'n', 'o', 't'});
    chooser_->onImageLoaded(state.customImage, {'b', 'a', 'd'});
    ASSERT_TRUE(kit_test::waitUntil(
        [&] { return chooser_->presetCards()[0]->state() == ScreensaverCardWidget::kFailed; }));
    // The failed custom picture takes its card's outline away, and this is the visible sign that
    // the fallback has run. The checks below rely on it having finished.
    ASSERT_TRUE(kit_test::waitUntil([&] { return !chooser_->customCard()->isSelected(); }));
    EXPECT_TRUE(chooser_->customCard()->isEmpty());
    EXPECT_TRUE(chooser_->presetCards()[1]->isSelected()) << "the saved choice shows again";
    EXPECT_FALSE(chooser_->presetCards()[0]->isSelected());
    // The card shows its plus and hint again, and no thumbnail.
    for (const QLabel* label : chooser_->customCard()->findChildren<QLabel*>()) {
        const QSize size = label->size();
        if (size == QSize(174, 97)) {
            EXPECT_FALSE(label->isVisibleTo(chooser_->customCard())) << "the thumbnail";
        }
        if (size == QSize(32, 32) || size.width() == 150) {
            EXPECT_TRUE(label->isVisibleTo(chooser_->customCard())) << "the plus or the hint";
        }
    }
}

// A picture or a failure with an empty address belongs to no card, not to
// a custom card that has no address either.
TEST_F(ChooserTest, AnEmptyAddressReachesNoCard) {
    // The custom type is selected but its address is empty, so a plain comparison of addresses
    // would match the empty one passed below.
    PrivacyScreensaverViewState state = stateWithPresets(2);
    state.selectedType = "custom";
    chooser_->render(state);
    // Had this failure counted as the custom card's, the chooser would have fallen back to the
    // saved p1 and outlined it.
    chooser_->onImageLoadFailed("");
    for (const ScreensaverCardWidget* card : chooser_->presetCards()) EXPECT_FALSE(card->isSelected());
    chooser_->onImageLoaded("", pngBytes({1920, 1080}, Qt::red));
    // A picture with a real address follows the one without. Waiting for it gives the earlier call
    // time to show an effect before the custom card is checked for having none.
    chooser_->onImageLoaded(state.presets[0].imageUrl, pngBytes({1920, 1080}, Qt::blue));
    ASSERT_TRUE(kit_test::waitUntil(
        [&] { return chooser_->presetCards()[0]->state() == ScreensaverCardWidget::kImage; }));
    EXPECT_TRUE(chooser_->customCard()->image().isNull());
    EXPECT_EQ(chooser_->presetCards()[1]->state(), ScreensaverCardWidget::kLoading);
}

// Confirm waits while a save or an upload runs, needs a choice, and with
// the screensaver already on a changed one; the cards stay usable.
TEST_F(ChooserTest, ConfirmWaitsForTheRunningRequestAndForAChange) {
    // Each row sets the flags of one render and names the expected button state. The last row has
    // changed set, so the missing choice is the one thing that can keep the button off.
    const struct {
        const char* name;
        bool saving, uploading, on, changed;
        const char* selected;
        bool enabled;
    } cases[] = {
        {"a choice", false, false, false, false, "preset", true},
        {"saving", true, false, false, false, "preset", false},
        {"uploading", false, true, false, false, "preset", false},
        {"on, unchanged", false, false, true, false, "preset", false},
        {"on, changed", false, false, true, true, "preset", true},
        {"on, changed, saving", true, false, true, true, "preset", false},
        {"no choice", false, false, false, true, "", false},
    };
    // Every state starts from p1 as both the selected and the saved preset, also in the row "on,
    // changed", which still expects an enabled button. The chooser thus takes the presenter's
    // selectionChanged flag as given and does not compare the two ids itself.
    for (const auto& c : cases) {
        PrivacyScreensaverViewState state = stateWithPresets(2);
        state.saving = c.saving;
        state.uploading = c.uploading;
        state.privacyScreenOn = c.on;
        state.selectionChanged = c.changed;
        state.selectedType = c.selected;
        chooser_->render(state);
        EXPECT_EQ(chooser_->confirmButton()->isEnabled(), c.enabled) << c.name;
        EXPECT_TRUE(chooser_->customCard()->isEnabled()) << c.name;
    }
}

// A picture, or its failure, reaches only the cards that show its address.
TEST_F(ChooserTest, EachPictureGoesOnlyToItsOwnCard) {
    // Three addresses are in play: p0, p1 and the custom image. After each delivery the cards it
    // was not meant for are checked as well, since a picture sent too widely would otherwise go
    // unnoticed.
    PrivacyScreensaverViewState state = stateWithPresets(2);
    state.customImage = "https://images.test/mine.png";
    state.selectedType = "custom";
    chooser_->render(state);
    chooser_->onImageLoaded(state.presets[0].imageUrl, pngBytes({1920, 1080}, Qt::red));
    ASSERT_TRUE(kit_test::waitUntil(
        [&] { return chooser_->presetCards()[0]->state() == ScreensaverCardWidget::kImage; }));
    EXPECT_TRUE(chooser_->customCard()->image().isNull()) << "a preset's picture on the custom card";
    EXPECT_EQ(chooser_->presetCards()[1]->state(), ScreensaverCardWidget::kLoading);

    chooser_->onImageLoaded(state.customImage, pngBytes({1920, 1080}, Qt::blue));
    ASSERT_TRUE(kit_test::waitUntil([&] { return !chooser_->customCard()->image().isNull(); }));
    // The source is one solid colour, so scaling it down to the thumbnail leaves the pixel exactly
    // blue, and any other picture on the card would show up here.
    EXPECT_EQ(chooser_->customCard()->image().toImage().pixelColor(10, 10), QColor(Qt::blue));
    EXPECT_TRUE(chooser_->customCard()->isSelected());
    EXPECT_EQ(chooser_->presetCards()[1]->state(), ScreensaverCardWidget::kLoading);

    // A failure carries no bytes to decode, so when it is reported on the window's own thread the
    // card's state is checked at once, without waiting.
    chooser_->onImageLoadFailed(state.presets[1].imageUrl);
    EXPECT_EQ(chooser_->presetCards()[1]->state(), ScreensaverCardWidget::kFailed);
    EXPECT_FALSE(chooser_->customCard()->image().isNull()) << "a preset's failure cleared the custom card";
    EXPECT_TRUE(chooser_->customCard()->isSelected());
    EXPECT_EQ(chooser_->presetCards()[0]->state(), ScreensaverCardWidget::kImage);
}

// A picture that announces more pixels than any screen has fails its card
// from the header; a screen-sized one shows.
TEST_F(ChooserTest, APicturePastThePixelLimitFailsItsCard) {
    // Takes a finished image, unlike pngBytes, which makes its own with 32 bits per pixel. The
    // huge picture can so be built in a compact format.
    const auto png = [](QImage image) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    // 9000 by 9000 is 81 million pixels. At one bit each that takes about 10 MB in memory, while
    // 32 bits each would take 324 MB, so the format keeps the test itself small.
    QImage huge(9000, 9000, QImage::Format_Mono);
    huge.fill(0);
    QImage screen(1920, 1080, QImage::Format_RGB32);
    screen.fill(Qt::gray);
    const PrivacyScreensaverViewState state = stateWithPresets(2);
    chooser_->render(state);
    chooser_->onImageLoaded(state.presets[0].imageUrl, png(huge));
    chooser_->onImageLoaded(state.presets[1].imageUrl, png(screen));
    // The two results are waited for separately, and the test passes whichever is ready first. The
    // refused picture must not hold up or spoil the one sent after it.
    ASSERT_TRUE(kit_test::waitUntil(
        [&] { return chooser_->presetCards()[1]->state() == ScreensaverCardWidget::kImage; }));
    ASSERT_TRUE(kit_test::waitUntil(
        [&] { return chooser_->presetCards()[0]->state() == ScreensaverCardWidget::kFailed; }));
}

TEST_F(ChooserTest, ASaveFailureShowsTheCodeTheBackendGave) {
    chooser_->render(stateWithPresets(1));
    // The code passed here has to turn up in the toast's text. The second text check makes sure
    // that another number is not shown in its place.
    chooser_->showSaveFailed(40017);
    auto* toast = chooser_->findChild<ui_kit::ToastWidget*>();
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(toast->textLabel()->text().contains("40017"));
    EXPECT_FALSE(toast->textLabel()->text().contains("99999"));
    EXPECT_EQ(toast->toastType(), ui_kit::ToastType::kCritical);
    EXPECT_EQ(toast->offset().y(), 80);
    // A QTimer counts in milliseconds, so the toast is set to go after three seconds.
    EXPECT_EQ(toast->hideTimer()->interval(), 3000);
}

// The box's fixed parts: a header of 84 with its title and close button,
// the page of 335 under it with a line at each edge, Confirm centred at
// 444; the custom card above the presets, which go three to a row 10 apart
// behind a margin of 40.
TEST_F(ChooserTest, EachPartSitsAtItsPlace) {
    PrivacyScreensaverViewState state = stateWithPresets(4);
    chooser_->render(state);
    ASSERT_EQ(chooser_->size(), QSize(640, 500));
    // geometry() is relative to a widget's direct parent. This maps the rectangle to the chooser's
    // own coordinates, so nested parts can be compared with positions in the box.
    const auto inChooser = [&](const QWidget* w) { return QRect(w->mapTo(chooser_.get(), QPoint(0, 0)), w->size()); };
    ui_kit::SvgPushButton* close = nullptr;
    // The close button is found by elimination, as the button of this type that is not the upload
    // button. Another button of the same type in the chooser would need an exclusion of its own
    // here.
    for (auto* button : chooser_->findChildren<ui_kit::SvgPushButton*>()) {
        if (button != chooser_->uploadButton()) close = button;
    }
    ASSERT_NE(close, nullptr);
    QWidget* header = close->parentWidget();
    EXPECT_EQ(header->geometry(), QRect(0, 0, 640, 84));
    EXPECT_EQ(close->geometry(), QRect(602, 6, 32, 32));
    ASSERT_NE(header->findChild<ui_kit::HtmlLabel*>(), nullptr);
    EXPECT_EQ(header->findChild<ui_kit::HtmlLabel*>()->pos(), QPoint(40, 39));
    // The page starts where the header ends, at 84, and 84 + 335 = 419 is where the lower line
    // lies. The upper line shares the page's first row instead of pushing the page down.
    EXPECT_EQ(inChooser(chooser_->scrollArea()), QRect(0, 84, 638, 335));
    EXPECT_EQ(chooser_->topSeparator()->geometry(), QRect(0, 84, 640, 1));
    EXPECT_EQ(chooser_->bottomSeparator()->geometry(), QRect(0, 419, 640, 1));
    // The left edge follows from the centring: (640 - 276) / 2 = 182.
    EXPECT_EQ(chooser_->confirmButton()->geometry(), QRect(182, 444, 276, 32));
    EXPECT_EQ(chooser_->retryButton()->size(), QSize(108, 28));
    EXPECT_EQ(chooser_->uploadOverlay()->geometry(), QRect(0, 0, 640, 500));

    // Inside the scrolled page: a 22-high label and 12 of spacing before
    // each group, the grid 3 below its label.
    const QWidget* page = chooser_->scrollArea()->widget();
    // Qt posts a layout request for new children and handles it later. Delivering such requests
    // now puts the cards in their grid cells before they are measured; otherwise their old
    // positions would be read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);  // the new cards' grid
    const auto inPage = [&](const QWidget* w) { return QRect(w->mapTo(page, QPoint(0, 0)), w->size()); };
    // The y of 34 is the label's 22 plus 12 of spacing. The card ends at 34 + 105 = 139, and 12 +
    // 22 + 12 + 3 more gives the first preset row's 188.
    EXPECT_EQ(inPage(chooser_->customCard()), QRect(40, 34, 182, 105));
    const auto& cards = chooser_->presetCards();
    ASSERT_EQ(cards.size(), 4u);
    // Columns are a card and a gap apart, 182 + 10 = 192, which gives 40, 232 and 424. The fourth
    // card starts the next row at 188 + 105 + 10 = 303.
    EXPECT_EQ(inPage(cards[0]), QRect(40, 188, 182, 105));
    EXPECT_EQ(inPage(cards[1]), QRect(232, 188, 182, 105));
    EXPECT_EQ(inPage(cards[2]), QRect(424, 188, 182, 105));
    EXPECT_EQ(inPage(cards[3]), QRect(40, 303, 182, 105));
    // The badge's width is its text's width plus 8. The expected value is measured with the
    // badge's own font, so the check holds on machines with different fonts.
    const ui_kit::StatefulLabel* badge = cards[1]->badge();
    EXPECT_EQ(badge->geometry(),
              QRect(3, 3, QFontMetrics(badge->font()).horizontalAdvance(ui_text::kLastUsed) + 8, 20));

    // The empty custom card: the plus and the hint centred from 18 down,
    // 6 apart; with a picture, its thumbnail and the upload button in the
    // top-right corner.
    const QLabel* plus = nullptr;
    const ui_kit::HtmlLabel* hint = chooser_->customCard()->findChild<ui_kit::HtmlLabel*>();
    for (auto* label : chooser_->customCard()->findChildren<QLabel*>()) {
        if (label->size() == QSize(32, 32)) plus = label;
    }
    ASSERT_NE(plus, nullptr);
    ASSERT_NE(hint, nullptr);
    // Both parts are centred in the card's width of 182: (182 - 32) / 2 = 75 for the plus and (182
    // - 150) / 2 = 16 for the hint. The hint's top is 18 + 32 + 6 = 56.
    EXPECT_EQ(plus->geometry(), QRect(75, 18, 32, 32));
    EXPECT_EQ(hint->x(), 16);
    EXPECT_EQ(hint->y(), 56);
    EXPECT_EQ(hint->width(), 150);
    EXPECT_FALSE(chooser_->uploadButton()->isVisible());
    state.customImage = "https://images.test/mine.png";
    chooser_->render(state);
    // The button keeps 7 from the top and 7 from the right edge: 151 + 24 = 175, and 182 - 175 =
    // 7.
    EXPECT_EQ(chooser_->uploadButton()->geometry(), QRect(151, 7, 24, 24));
    EXPECT_TRUE(chooser_->uploadButton()->isVisible());
    EXPECT_FALSE(plus->isVisibleTo(chooser_->customCard())) << "an own image named: no plus, even before it loads";
    EXPECT_FALSE(hint->isVisibleTo(chooser_->customCard()));
    chooser_->onImageLoaded(state.customImage, pngBytes({1920, 1080}, Qt::blue));
    ASSERT_TRUE(kit_test::waitUntil([&] { return !chooser_->customCard()->image().isNull(); }));
    const QLabel* thumbnail = nullptr;
    for (auto* label : chooser_->customCard()->findChildren<QLabel*>()) {
        // The thumbnail is the visible label that holds a picture. Qt::ReturnByValue picks the
        // overload of pixmap() that returns a QPixmap object, on which isNull() can be asked
        // directly, instead of the older one that returns a pointer.
        if (label->isVisibleTo(chooser_->customCard()) && label != hint && !label->pixmap(Qt::ReturnByValue).isNull()) thumbnail = label;
    }
    ASSERT_NE(thumbnail, nullptr);
    // A frame of 4 is left on each side: 182 - 8 = 174 and 105 - 8 = 97.
    EXPECT_EQ(thumbnail->geometry(), QRect(4, 4, 174, 97));
    EXPECT_FALSE(plus->isVisibleTo(chooser_->customCard()));
    EXPECT_FALSE(hint->isVisibleTo(chooser_->customCard()));

    // The upload button asks for a file; the badge marks an own image that
    // is the one saved, "In Use" once the screensaver is on.
    int choices = 0;
    // Replaces the real file dialog with a counter, so that a click can be tested without a modal
    // window that would block the test.
    chooser_->setChooseFile([&](QWidget*) {
        ++choices;
        return QString();
    });
    QTest::mouseClick(chooser_->uploadButton(), Qt::LeftButton);
    EXPECT_EQ(choices, 1);
    EXPECT_FALSE(chooser_->customBadge()->isVisible()) << "a preset is what was saved";
    state.savedType = "custom";
    chooser_->render(state);
    EXPECT_TRUE(chooser_->customBadge()->isVisible());
    EXPECT_EQ(chooser_->customBadge()->text(), ui_text::kLastUsed);
    EXPECT_EQ(chooser_->customBadge()->geometry(),
              QRect(3, 3, QFontMetrics(chooser_->customBadge()->font()).horizontalAdvance(ui_text::kLastUsed) + 8, 20));
    state.privacyScreenOn = true;
    chooser_->render(state);
    EXPECT_EQ(chooser_->customBadge()->text(), ui_text::kInUse);
    // The saved type is still custom at this point. The badge therefore needs both a saved own
    // image and an address to show, and goes as soon as either is gone.
    state.customImage.clear();
    chooser_->render(state);
    EXPECT_FALSE(chooser_->customBadge()->isVisible()) << "no own image to mark";
    EXPECT_TRUE(plus->isVisibleTo(chooser_->customCard())) << "the own image gone: the plus again";
    EXPECT_TRUE(hint->isVisibleTo(chooser_->customCard()));
    EXPECT_FALSE(chooser_->uploadButton()->isVisibleTo(chooser_->customCard()));
    state.privacyScreenOn = false;

    // The close button asks to close the box.
    int closes = 0;
    QObject::connect(chooser_.get(), &PrivacyScreensaverWidget::sigCloseWindow, [&] { ++closes; });
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(closes, 1);
}

TEST_F(ChooserTest, ChosenFilesAreCheckedBeforeTheirUpload) {
    orvo_test::TempDir folder;
    const auto path = [&](const char* name) { return QString::fromStdString((folder.path() / name).string()); };
    // Writes a grey picture and, when padTo is given, appends zeros until the file has exactly
    // that many bytes. A PNG ends at its closing chunk, so the padding changes the file's size but
    // not the picture. The gtest ASSERT macros return without a value, which is why this lambda
    // returns nothing.
    const auto write = [&](const char* name, QSize size, const char* format, qint64 padTo = 0) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::gray);
        ASSERT_TRUE(image.save(path(name), format));
        if (padTo > 0) {
            QFile file(path(name));
            ASSERT_TRUE(file.open(QIODevice::Append));
            ASSERT_GE(padTo, file.size());
            file.write(QByteArray(padTo - file.size(), '\0'));  // bytes after the picture's end
        }
    };
    // The accepted files also cover an ending in capitals and the longer form of the JPEG ending.
    write("ok.PNG", {1920, 1080}, "PNG");
    write("ok.jpeg", {2560, 1440}, "JPG");
    // 2097152 is 2 * 1024 * 1024. A file of exactly that size passes and one byte more is refused,
    // so the limit itself is still allowed.
    write("exact.png", {1920, 1080}, "PNG", 2097152);
    write("over.png", {1920, 1080}, "PNG", 2097153);
    // The smallest accepted picture is 1920 by 1080. This one is a single row short, and the next
    // is a single column short although taller than needed, so each side is tested on its own.
    write("short.png", {1920, 1079}, "PNG");
    write("narrow.jpg", {1919, 1200}, "JPG");
    // The content is a valid PNG of sufficient size, so the refusal comes from the file name's
    // ending alone.
    write("really_png.webp", {1920, 1080}, "PNG");
    {
        // 81 million pixels in a few kilobytes: refused from the header.
        QImage huge(9000, 9000, QImage::Format_Mono);
        huge.fill(0);
        ASSERT_TRUE(huge.save(path("huge.png"), "PNG"));
    }
    {
        // A 12-megapixel photo saved for the web: progressive, 4:2:0.
        QImage photo(4000, 3000, QImage::Format_RGB32);
        photo.fill(Qt::gray);
        QImageWriter writer(path("photo.jpg"), "jpeg");
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(photo));
    }
    {
        // A picture whose header is whole and whose pixels are cut off.
        write("cut.png", {1920, 1080}, "PNG");
        QFile cut(path("cut.png"));
        // A PNG's signature and header chunk take the first 33 bytes, so 200 bytes still give the
        // size of 1920 by 1080. The resolution check passes and the failure shows up when the
        // pixels are read.
        ASSERT_TRUE(cut.resize(200));
    }
    {
        QFile text(path("text.png"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a picture");
    }
    // A refusal is logged with its reason.
    struct Case {
        // The logged part is what follows the common beginning of the log line. It is compared for
        // refused files; the accepted rows leave it empty.
        const char* name;
        bool passes;
        const char* logged;
    };
    const Case cases[] = {{"ok.PNG", true, ""},
                          {"ok.jpeg", true, ""},
                          {"exact.png", true, ""},
                          {"over.png", false, "too large: 2097153"},
                          {"short.png", false, "resolution too low: 1920x1079"},
                          {"narrow.jpg", false, "resolution too low: 1919x1200"},
                          {"really_png.webp", false, "format is invalid: webp"},
                          {"text.png", false, "load failed"},
                          {"missing.png", false, "load failed"},
                          {"huge.png", false, "resolution too high: 9000x9000"},
                          {"photo.jpg", true, ""},
                          {"cut.png", false, "load failed"}};
    for (const Case& c : cases) {
        // The capture spans a single upload attempt, so the text found in it belongs to this file
        // and not to an earlier one.
        orvo_test::StderrCapture capture;
        EXPECT_EQ(chooser_->uploadCustomImage(path(c.name)), c.passes) << c.name;
        const std::string logged = capture.finish();
        if (!c.passes) {
            EXPECT_TRUE(overlayText().contains(ui_text::kPleaseUploadAJPGPNGImageAt.toHtmlEscaped())) << c.name;
            EXPECT_NE(logged.find(std::string("Custom screensaver image ") + c.logged), std::string::npos)
                << c.name << "\n" << logged;
        }
        while (VideoQuestionMessageBox* box = overlayBox()) delete box->parentWidget()->parentWidget();
    }
}

TEST_F(ChooserTest, UploadFeedbackAndTheUseQuestion) {
    chooser_->render(stateWithPresets(1));
    QString chosen;
    int choices = 0;
    // Each request for a file is counted and answered with the variable above, which this test
    // leaves empty. No file is therefore ever handed over, and the count alone tells whether the
    // chooser asked.
    chooser_->setChooseFile([&](QWidget*) {
        ++choices;
        return chosen;
    });
    // True reports a picture refused for its content, which may be replaced by another. False,
    // used further down, is the failure that offers no retry.
    chooser_->showUploadFailed(true);
    ASSERT_NE(overlayBox(), nullptr);
    EXPECT_TRUE(overlayText().contains(ui_text::kThisImageContainsInappropriateContentPleaseUpload.toHtmlEscaped()));
    EXPECT_TRUE(overlayIconShown()) << "a failure carries the error icon";
    {
        // The dimmed cover over the whole chooser, the question in its middle.
        QWidget* shadow = overlayBox()->parentWidget();
        QWidget* cover = shadow->parentWidget();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(cover->geometry(), chooser_->rect());
        // Centres are whole numbers, so an even and an odd size can differ by one pixel and still
        // be centred.
        EXPECT_LE((shadow->geometry().center() - cover->rect().center()).manhattanLength(), 1);
        // It dims what lies beneath by its colour's share of black.
        const QPoint spot(20, chooser_->height() - 20);
        // The same spot is grabbed without and with the cover. Black at opacity a leaves 1 - a of
        // each channel: at 0.3, a value of 200 would have to come out near 140. The tolerance of 2
        // takes up rounding.
        cover->hide();
        const QColor beneath = chooser_->grab().toImage().pixelColor(spot);
        cover->show();
        const QColor dimmed = chooser_->grab().toImage().pixelColor(spot);
        const double keep = 1.0 - ui_kit::themeColor(client::theme::kBorderBlackAlpha76).alphaF();
        EXPECT_NEAR(dimmed.red(), beneath.red() * keep, 2);
        EXPECT_NEAR(dimmed.green(), beneath.green() * keep, 2);
    }
    shoot(chooser_.get(), "privacy_chooser_rejected");
    // "Re-upload" opens the file choice again.
    QTest::mouseClick(overlayBox()->findChild<QPushButton*>("okBtn"), Qt::LeftButton);
    EXPECT_EQ(choices, 1);
    // The box goes away some time after the click, not within it, so its absence is waited for
    // before the next question is opened.
    ASSERT_TRUE(kit_test::waitUntil([&] { return overlayBox() == nullptr; }));

    chooser_->showUploadFailed(false);
    ASSERT_NE(overlayBox(), nullptr);
    EXPECT_FALSE(overlayBox()->findChild<QPushButton*>("okBtn")->isVisibleTo(overlayBox())) << "no retry";
    QTest::mouseClick(overlayBox()->findChild<QPushButton*>("cancelBtn"), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return overlayBox() == nullptr; }));

    // Without a custom image, the custom card asks for a file; while an
    // upload runs, nothing opens.
    QTest::mouseClick(chooser_->customCard(), Qt::LeftButton);
    EXPECT_EQ(choices, 2);
    // The upload's spinner covers the chooser, a question shown before it
    // too, and its button waits for the upload's end.
    chooser_->showUploadFailed(false);
    ASSERT_NE(overlayBox(), nullptr);
    PrivacyScreensaverViewState uploading = stateWithPresets(1);
    uploading.uploading = true;
    chooser_->render(uploading);
    EXPECT_TRUE(chooser_->uploadOverlay()->isVisible());
    // childAt returns the topmost visible child at a point. The spot near the left edge is clear
    // of the question and of the spinner's box, so the cover itself must be found there.
    EXPECT_EQ(chooser_->childAt(QPoint(20, chooser_->height() / 2)), chooser_->uploadOverlay());
    const auto* spinner = chooser_->uploadOverlay()->findChild<ui_kit::SpinIconWidget*>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isRunning());
    EXPECT_EQ(spinner->size(), QSize(28, 28));
    EXPECT_EQ(spinner->parentWidget()->size(), QSize(80, 80)) << "the spinner's box";
    EXPECT_FALSE(chooser_->uploadButton()->isEnabled());
    // Calls the handler directly, since a disabled button would not deliver a click. The handler
    // has to refuse on its own while an upload runs.
    chooser_->onUploadClicked();
    EXPECT_EQ(choices, 2);
    while (VideoQuestionMessageBox* box = overlayBox()) delete box->parentWidget()->parentWidget();

    chooser_->render(stateWithPresets(1));
    EXPECT_FALSE(chooser_->uploadOverlay()->isVisible());
    EXPECT_TRUE(chooser_->uploadButton()->isEnabled());
    // The address alone is enough for the custom card to count as filled and to offer the upload
    // button. No picture bytes have been passed in yet.
    chooser_->promptUseUploadedImage("https://images.test/mine.png");
    ASSERT_NE(overlayBox(), nullptr);
    EXPECT_TRUE(overlayText().contains(ui_text::kUploadSuccessfulUseAsPrivacyScreen.toHtmlEscaped()));
    EXPECT_FALSE(overlayIconShown()) << "the question after a success has none";
    EXPECT_FALSE(chooser_->customCard()->isEmpty());
    EXPECT_TRUE(chooser_->uploadButton()->isVisible());
    shoot(chooser_.get(), "privacy_chooser_use_question");
}

// Loading, failure and content each show their own controls.
// The picture's file chooser goes with the window it was opened over when
// the program hides that window (a lock does), and nothing is uploaded.
TEST_F(ChooserTest, TheFileChooserClosesWithItsWindow) {
    chooser_->render(stateWithPresets(1));
    bool chooserShown = false;
    bool closedWithWindow = false;
    // No replacement chooser is set here, so the click below opens the real dialog and does not
    // return until it closes. The checks are queued beforehand and run in the dialog's own event
    // loop.
    QTimer::singleShot(0, chooser_.get(), [&] {
        // The dialog may be deleted while the window hides. A QPointer then turns null, which the
        // wait below accepts as closed; a plain pointer would be left dangling.
        QPointer<QFileDialog> files;
        chooserShown = kit_test::waitUntil([&] {
            files = chooser_->findChild<QFileDialog*>();
            return files && files->isVisible();
        });
        chooser_->hide();
        closedWithWindow = kit_test::waitUntil([&] { return !files || !files->isVisible(); }, 3000);
        if (files) files->reject();  // never leave the test waiting in it
    });
    QTest::mouseClick(chooser_->customCard(), Qt::LeftButton);
    // Both flags start as false, so the test also fails if the queued checks did not run at all.
    EXPECT_TRUE(chooserShown);
    EXPECT_TRUE(closedWithWindow);
    EXPECT_EQ(chooser_->findChild<QFileDialog*>(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(overlayBox(), nullptr) << "nothing was chosen, so nothing is checked or uploaded";
}

TEST_F(ChooserTest, EachPageShowsOnlyItsOwnControls) {
    auto* movie = chooser_->findChild<QMovie*>();
    ASSERT_NE(movie, nullptr);
    ASSERT_TRUE(movie->isValid());
    // A QMovie has no picture until its first frame is read, so the size can be checked just after
    // that.
    ASSERT_TRUE(kit_test::waitUntil([&] { return !movie->currentPixmap().isNull(); }));
    EXPECT_EQ(movie->currentPixmap().size(), QSize(48, 48)) << "the spinner is drawn at its label's size";

    chooser_->showLoadFailed();
    EXPECT_EQ(chooser_->currentPage(), PrivacyScreensaverWidget::kFailurePage);
    EXPECT_TRUE(chooser_->retryButton()->isVisible());
    EXPECT_TRUE(chooser_->retryButton()->isEnabled());
    EXPECT_FALSE(chooser_->confirmButton()->isVisible());
    EXPECT_FALSE(chooser_->scrollArea()->isVisible());
    EXPECT_FALSE(chooser_->topSeparator()->isVisible());
    EXPECT_FALSE(chooser_->bottomSeparator()->isVisible());
    // The animation runs while its page is shown and stops on the other two, so a hidden spinner
    // does not go on drawing frames.
    EXPECT_EQ(movie->state(), QMovie::NotRunning);

    chooser_->showLoading();
    EXPECT_EQ(chooser_->currentPage(), PrivacyScreensaverWidget::kLoadingPage);
    EXPECT_FALSE(chooser_->retryButton()->isVisible());
    EXPECT_FALSE(chooser_->retryButton()->isEnabled()) << "Retry is off away from its page";
    EXPECT_FALSE(chooser_->confirmButton()->isVisible());
    EXPECT_EQ(movie->state(), QMovie::Running);

    // Fifteen presets make five rows. The last one ends at 188 + 5 * 105 + 4 * 10 = 753, well past
    // the page's height of 335, so there is something to scroll.
    chooser_->render(stateWithPresets(15));
    EXPECT_EQ(chooser_->currentPage(), PrivacyScreensaverWidget::kContentPage);
    EXPECT_TRUE(chooser_->confirmButton()->isVisible());
    EXPECT_TRUE(chooser_->scrollArea()->isVisible());
    EXPECT_FALSE(chooser_->retryButton()->isVisible());
    EXPECT_FALSE(chooser_->retryButton()->isEnabled());
    EXPECT_EQ(movie->state(), QMovie::NotRunning);

    // A line shows on the side where more content lies, none at either end.
    QScrollBar* bar = chooser_->scrollArea()->verticalScrollBar();
    // The scroll range is worked out after the new cards are laid out. Before that, minimum and
    // maximum are equal, and the positions below would all be the same.
    ASSERT_TRUE(kit_test::waitUntil([&] { return bar->maximum() > bar->minimum(); }));
    bar->setValue(bar->minimum());
    EXPECT_FALSE(chooser_->topSeparator()->isVisible()) << "at the top";
    EXPECT_TRUE(chooser_->bottomSeparator()->isVisible()) << "at the top";
    bar->setValue(bar->minimum() + 1);
    EXPECT_TRUE(chooser_->topSeparator()->isVisible()) << "one step down";
    EXPECT_TRUE(chooser_->bottomSeparator()->isVisible()) << "one step down";
    bar->setValue(bar->maximum());
    EXPECT_TRUE(chooser_->topSeparator()->isVisible()) << "at the bottom";
    EXPECT_FALSE(chooser_->bottomSeparator()->isVisible()) << "at the bottom";
}

// The presenter answers from its worker threads and from the window's own:
// each call does what it names, on the window's thread, either way.
TEST_F(ChooserTest, EachPresenterCallReachesTheWindowFromAnyThread) {
    const PrivacyScreensaverViewState presets = stateWithPresets(2);
    const QThread* guiThread = QThread::currentThread();
    const QThread* closedOn = nullptr;
    // Each row pairs a call with the visible effect that proves it arrived. The effects are read
    // through the fixture's pointer, captured by reference, so they look at the chooser of the
    // current round. None of them holds before the call: the rendered state has two presets, for
    // example, and the first row waits for three.
    const struct {
        const char* name;
        std::function<void(PrivacyScreensaverWidget*)> call;
        std::function<bool()> done;
    } cases[] = {
        {"render", [](PrivacyScreensaverWidget* c) { c->render(stateWithPresets(3)); },
         [&] { return chooser_->presetCards().size() == 3u; }},
        {"load failed", [](PrivacyScreensaverWidget* c) { c->showLoadFailed(); },
         [&] { return chooser_->currentPage() == PrivacyScreensaverWidget::kFailurePage; }},
        {"loading", [](PrivacyScreensaverWidget* c) { c->showLoading(); },
         [&] { return chooser_->currentPage() == PrivacyScreensaverWidget::kLoadingPage; }},
        {"a picture",
         [&](PrivacyScreensaverWidget* c) {
             c->onImageLoaded(presets.presets[0].imageUrl, pngBytes({1920, 1080}, Qt::darkCyan));
         },
         [&] { return chooser_->presetCards()[0]->state() == ScreensaverCardWidget::kImage; }},
        {"a picture that failed",
         [&](PrivacyScreensaverWidget* c) { c->onImageLoadFailed(presets.presets[1].imageUrl); },
         [&] { return chooser_->presetCards()[1]->state() == ScreensaverCardWidget::kFailed; }},
        {"a failed save", [](PrivacyScreensaverWidget* c) { c->showSaveFailed(40017); },
         [&] {
             auto* toast = chooser_->findChild<ui_kit::ToastWidget*>();
             return toast && toast->textLabel()->text().contains("40017");
         }},
        {"a refused upload", [](PrivacyScreensaverWidget* c) { c->showUploadFailed(true); },
         [&] {
             return overlayText().contains(
                 ui_text::kThisImageContainsInappropriateContentPleaseUpload.toHtmlEscaped());
         }},
        {"the use question",
         [](PrivacyScreensaverWidget* c) { c->promptUseUploadedImage("https://images.test/m.png"); },
         [&] { return overlayText().contains(ui_text::kUploadSuccessfulUseAsPrivacyScreen.toHtmlEscaped()); }},
        {"close", [](PrivacyScreensaverWidget* c) { c->closeDialog(); }, [&] { return closedOn == guiThread; }},
    };
    for (const bool fromWorker : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fromWorker ? ", from a worker" : ", from the window's thread"));
            // A new chooser for each row and thread keeps an earlier toast, question or page from
            // passing for the effect of the present call.
            chooser_ = std::make_unique<PrivacyScreensaverWidget>("dev-1", false, nullptr, nullptr);
            chooser_->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser_.get()));
            chooser_->render(presets);
            closedOn = nullptr;
            // A lambda connected without a receiver object runs on the thread that emits the
            // signal. The recorded thread is therefore the one that emitted the close, and it must
            // be the window's even when a worker made the call.
            QObject::connect(chooser_.get(), &PrivacyScreensaverWidget::sigCloseWindow,
                             [&] { closedOn = QThread::currentThread(); });
            PrivacyScreensaverWidget* chooser = chooser_.get();
            if (fromWorker) {
                // The window's thread stands still in join() until the worker is done. A presenter
                // call must therefore hand its work over and return; one that waited for the
                // window's thread would hang here.
                std::thread([&] { c.call(chooser); }).join();
            } else {
                c.call(chooser);
            }
            // Waiting lets the window's thread handle the work that the worker queued; right after
            // join() nothing of it may have run yet.
            EXPECT_TRUE(kit_test::waitUntil(c.done));
            while (VideoQuestionMessageBox* box = overlayBox()) delete box->parentWidget()->parentWidget();
        }
    }
}

TEST(ScreensaverCards, PaintingAndClicks) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    // The host is declared before its cards and so is destroyed last. Each card removes itself
    // from its parent as it goes; in the other order the host would delete children that live on
    // the stack.
    QWidget host;
    ScreensaverCardWidget blank(0, "black", QString(), &host);
    ScreensaverCardWidget loading(2, "p2", QString(), &host);
    EXPECT_EQ(blank.state(), ScreensaverCardWidget::kBlank);
    EXPECT_EQ(loading.state(), ScreensaverCardWidget::kLoading);
    // grab() paints a widget even when its window has not been shown, so the colours can be
    // checked before the host appears.
    EXPECT_EQ(blank.grab().toImage().pixelColor(90, 50), ui_kit::themeColor(client::theme::kFillBlackAlpha255));
    EXPECT_EQ(loading.grab().toImage().pixelColor(90, 50), ui_kit::themeColor(client::theme::kFillGray245));
    ScreensaverCardWidget failed(3, "p3", QString(), &host);
    failed.setFailed();
    EXPECT_EQ(failed.grab().toImage().pixelColor(90, 50), ui_kit::themeColor(client::theme::kBorderGray245));

    // A square picture is drawn centred; the sides show what lies behind.
    QPixmap square(100, 100);
    square.fill(Qt::red);
    loading.setImage(square);
    loading.setSelected(true);
    const QImage painted = loading.grab().toImage();
    // At the chooser's card size of 182 by 105, x 91 is the middle. A centred square as high as
    // the whole card would start near (182 - 105) / 2 = 38, so x 20 lies beside the picture, and x
    // 1 lies on the frame.
    EXPECT_EQ(painted.pixelColor(91, 52), QColor(Qt::red));
    EXPECT_NE(painted.pixelColor(20, 52), QColor(Qt::red));
    EXPECT_EQ(painted.pixelColor(1, 52), ui_kit::themeColor(client::theme::kBorderSelectedBlue));

    CustomScreensaverCardWidget custom(&host);
    host.resize(600, 300);
    custom.move(300, 0);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // Only the left button chooses a card.
    std::vector<int> chosen;
    // The signal carries the index the card was built with, here 0. Comparing the whole list shows
    // that the left click reported it exactly once.
    QObject::connect(&blank, &ScreensaverCardWidget::sigClicked, [&](int index) { chosen.push_back(index); });
    QTest::mouseClick(&blank, Qt::RightButton, {}, QPoint(50, 50));
    QTest::mouseClick(&blank, Qt::MiddleButton, {}, QPoint(50, 50));
    EXPECT_TRUE(chosen.empty()) << "a right or middle click chose the card";
    QTest::mouseClick(&blank, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(chosen, std::vector<int>{0});

    int clicks = 0;
    QObject::connect(&custom, &CustomScreensaverCardWidget::sigClicked, [&] { ++clicks; });
    QTest::mouseClick(&custom, Qt::RightButton, {}, QPoint(50, 50));
    // A click needs both press and release on the card. The release comes at x 250, past the
    // card's right edge, so it takes the press back.
    QTest::mousePress(&custom, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseRelease(&custom, Qt::LeftButton, {}, QPoint(250, 50));  // outside
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(&custom, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(clicks, 1);

    // Leaving while pressed drops the pressed look, and the release that
    // follows is no click.
    const auto fillAt = [&] { return custom.grab().toImage().pixelColor(90, 50); };
    QEvent leave(QEvent::Leave);
    // The pointer events above may have left a hovered look. Sending a leave first makes the
    // colour read next the card's resting one, with which the pressed colour is compared.
    QCoreApplication::sendEvent(&custom, &leave);
    const QColor resting = fillAt();
    QTest::mousePress(&custom, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_NE(fillAt(), resting);
    QCoreApplication::sendEvent(&custom, &leave);
    EXPECT_FALSE(custom.isPressed());
    EXPECT_EQ(fillAt(), resting);
    // The release falls inside the card, but the leave has already ended the press. The count
    // stays at the one click made before.
    QTest::mouseRelease(&custom, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(clicks, 1);

    // The own image's frame follows the choice, not the pointer.
    const QColor selectedBlue = ui_kit::themeColor(client::theme::kBorderSelectedBlue);
    const auto frameAt = [&] { return custom.grab().toImage().pixelColor(1, 52); };
    custom.setPixmap(square);
    // Hover and choice are tested apart: first the pointer is over a card that is not chosen, then
    // the card is chosen after the pointer has left.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&custom, &enter);
    EXPECT_NE(frameAt(), selectedBlue) << "a hovered card looks chosen";
    QCoreApplication::sendEvent(&custom, &leave);
    custom.setSelected(true);
    EXPECT_EQ(frameAt(), selectedBlue) << "the chosen card lost its frame with the pointer away";
}

}  // namespace
}  // namespace client_ui::video_ui
