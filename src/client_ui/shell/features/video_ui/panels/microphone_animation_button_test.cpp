#include "client_ui/shell/features/video_ui/panels/microphone_animation_button.h"

#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace client_ui::video_ui {
namespace {

// The button as the title bar holds it: 28 x 28 on a white bar.
class MicrophoneButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        host_.setStyleSheet("background: white;");
        host_.resize(60, 40);
        button_ = new MicrophoneAnimationButton(&host_);
        button_->setGeometry(16, 6, 28, 28);
        host_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host_));
        // The display's own pointer may rest where the button shows.
        QCoreApplication::sendEvent(button_, &leave_);
    }

    // The button as seen on the bar.
    QImage picture() { return host_.grab(button_->geometry()).toImage(); }

    void shoot(const char* name) {
        const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
        if (folder.isEmpty()) return;
        // Four times larger, so the icon can be judged by eye.
        host_.grab().scaled(host_.size() * 4).save(QString("%1/%2.png").arg(QString::fromLocal8Bit(folder), name));
    }

    // Lets the level page move to `percent` and waits until it rests there.
    bool settleAt(int percent) {
        button_->setLevel(percent);
        return kit_test::waitUntil([&] { return !button_->levelPage()->isAnimating(); });
    }

    QEvent leave_{QEvent::Leave};
    QWidget host_;
    MicrophoneAnimationButton* button_ = nullptr;
};

TEST_F(MicrophoneButtonTest, ShowsThePageOfItsState) {
    EXPECT_EQ(button_->currentIndex(), MicrophoneAnimationButton::kMutePage) << "a new button is muted";
    shoot("microphone_mute");
    const QImage mutedPicture = picture();

    struct Case {
        bool enabled;
        bool muted;
        int page;
        int visual;
    };
    const Case cases[] = {
        {true, false, MicrophoneAnimationButton::kUnmutePage, MicrophoneAnimationButton::kNormal},
        {true, true, MicrophoneAnimationButton::kMutePage, MicrophoneAnimationButton::kNormal},
        {false, false, MicrophoneAnimationButton::kDisabledPage, MicrophoneAnimationButton::kDisabled},
        {false, true, MicrophoneAnimationButton::kDisabledPage, MicrophoneAnimationButton::kDisabled},
    };
    for (const auto& c : cases) {
        button_->setMuted(c.muted);
        button_->setMicrophoneEnabled(c.enabled);
        EXPECT_EQ(button_->currentIndex(), c.page) << c.enabled << c.muted;
        EXPECT_EQ(button_->visualState(), c.visual) << c.enabled << c.muted;
    }
    // A muted change while disabled waits for the button to be enabled.
    button_->setMuted(false);
    EXPECT_EQ(button_->currentIndex(), MicrophoneAnimationButton::kDisabledPage);
    QTest::qWait(20);
    shoot("microphone_disabled");
    const QImage disabledPicture = picture();
    button_->setMicrophoneEnabled(true);
    EXPECT_EQ(button_->currentIndex(), MicrophoneAnimationButton::kUnmutePage);
    ASSERT_TRUE(settleAt(70));
    QTest::qWait(20);
    shoot("microphone_unmute");
    const QImage livePicture = picture();

    // Each page paints a picture of its own.
    EXPECT_NE(mutedPicture, disabledPicture);
    EXPECT_NE(mutedPicture, livePicture);
    EXPECT_NE(disabledPicture, livePicture);

    // The page index given from outside (the title bar's state) wins until
    // the next state change; an unknown index changes nothing.
    button_->setCurrentIndex(MicrophoneAnimationButton::kDisabledPage);
    EXPECT_EQ(button_->currentIndex(), MicrophoneAnimationButton::kDisabledPage);
    button_->setCurrentIndex(3);
    button_->setCurrentIndex(-1);
    EXPECT_EQ(button_->currentIndex(), MicrophoneAnimationButton::kDisabledPage);
}

TEST_F(MicrophoneButtonTest, AClickReportsTheMutedStateOncePerQuarterSecond) {
    QSignalSpy clicks(button_, &MicrophoneAnimationButton::btnClicked);
    const QPoint middle = button_->rect().center();

    // Presses that are no click: released outside, the right button, a
    // disabled button.
    QTest::mousePress(button_, Qt::LeftButton, {}, middle);
    QTest::mouseRelease(button_, Qt::LeftButton, {}, QPoint(40, 14));
    QTest::mouseClick(button_, Qt::RightButton, {}, middle);
    button_->setMicrophoneEnabled(false);
    QTest::mouseClick(button_, Qt::LeftButton, {}, middle);
    EXPECT_EQ(clicks.count(), 0);
    button_->setMicrophoneEnabled(true);

    // Started before the first click, so the guard's timer, set during it,
    // cannot end sooner than 250 ms after this.
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    QTest::mouseClick(button_, Qt::LeftButton, {}, middle);
    QTest::mouseClick(button_, Qt::LeftButton, {}, middle);
    ASSERT_EQ(clicks.count(), 1) << "a double click switches once";
    EXPECT_EQ(clicks.at(0).at(0).toBool(), true);

    // The guard lifts after 250 ms: keep clicking until a click counts.
    button_->setMuted(false);
    ASSERT_TRUE(kit_test::waitUntil([&] {
        QTest::mouseClick(button_, Qt::LeftButton, {}, middle);
        return clicks.count() == 2;
    }));
    EXPECT_GE(sinceFirst.elapsed(), 250);
    EXPECT_EQ(clicks.at(1).at(0).toBool(), false);
}

TEST_F(MicrophoneButtonTest, PointerLooksDarkenTheButton) {
    // A point of the button that no icon covers.
    const QPoint corner(3, 14);
    const auto shade = [&] { return picture().pixelColor(corner).lightness(); };
    const int normal = shade();
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(button_, &enter);
    EXPECT_EQ(button_->visualState(), MicrophoneAnimationButton::kHovered);
    const int hovered = shade();
    QTest::mousePress(button_, Qt::LeftButton, {}, button_->rect().center());
    EXPECT_EQ(button_->visualState(), MicrophoneAnimationButton::kPressed);
    const int pressed = shade();
    QTest::mouseRelease(button_, Qt::LeftButton, {}, button_->rect().center());
    QCoreApplication::sendEvent(button_, &leave_);
    EXPECT_EQ(button_->visualState(), MicrophoneAnimationButton::kNormal);
    EXPECT_LT(hovered, normal);
    EXPECT_LT(pressed, hovered);
    EXPECT_EQ(shade(), normal);

    // A disabled button keeps its look whatever the pointer does.
    button_->setMicrophoneEnabled(false);
    ASSERT_EQ(button_->visualState(), MicrophoneAnimationButton::kDisabled);
    QCoreApplication::sendEvent(button_, &enter);
    EXPECT_EQ(button_->visualState(), MicrophoneAnimationButton::kDisabled) << "hovered";
    QTest::mousePress(button_, Qt::LeftButton, {}, button_->rect().center());
    EXPECT_EQ(button_->visualState(), MicrophoneAnimationButton::kDisabled) << "pressed";
    QTest::mouseRelease(button_, Qt::LeftButton, {}, button_->rect().center());
    QCoreApplication::sendEvent(button_, &enter);
    QCoreApplication::sendEvent(button_, &leave_);
    EXPECT_EQ(button_->visualState(), MicrophoneAnimationButton::kDisabled) << "left";
}

TEST_F(MicrophoneButtonTest, TheLevelMovesOneStepAtATimeAndThePictureFollows) {
    button_->setMuted(false);
    MicrophoneUnmuteWidget* page = button_->levelPage();
    ASSERT_TRUE(settleAt(20));
    EXPECT_EQ(page->level(), 20);
    const QImage low = picture();
    const int lowFrame = page->currentFrame();

    // Up from 20 to 80: every value seen lies between and never falls back.
    button_->setLevel(80);
    EXPECT_TRUE(page->isAnimating());
    int last = 20;
    bool between = false;
    ASSERT_TRUE(kit_test::waitUntil([&] {
        const int now = page->level();
        EXPECT_GE(now, last);
        EXPECT_LE(now, 80);
        between = between || (now > 20 && now < 80);
        last = now;
        return !page->isAnimating();
    }));
    EXPECT_TRUE(between) << "the level stepped, it did not jump";
    EXPECT_EQ(page->level(), 80);
    EXPECT_GT(page->currentFrame(), lowFrame);
    EXPECT_NE(picture(), low) << "the capsule fills with the level";

    // And down again.
    button_->setLevel(20);
    last = 80;
    ASSERT_TRUE(kit_test::waitUntil([&] {
        EXPECT_LE(page->level(), last);
        last = page->level();
        return !page->isAnimating();
    }));
    EXPECT_EQ(page->level(), 20);
    EXPECT_EQ(picture(), low);

    // Values outside 0..100 end at the nearest end and stay on a frame.
    for (const auto& [given, rest] : {std::pair{1000, 100}, std::pair{-7, 0}}) {
        ASSERT_TRUE(settleAt(given));
        EXPECT_EQ(page->level(), rest);
        EXPECT_GE(page->currentFrame(), 0);
        EXPECT_LT(page->currentFrame(), page->frameCount());
    }
}

TEST_F(MicrophoneButtonTest, EachTwentiethOfTheLevelIsAFrameOfItsOwn) {
    button_->setMuted(false);
    MicrophoneUnmuteWidget* page = button_->levelPage();
    ASSERT_EQ(page->frameCount(), 20);
    const std::pair<int, int> cases[] = {{0, 0}, {4, 0}, {5, 1}, {9, 1}, {10, 2}, {50, 10}, {94, 18}, {95, 19}, {100, 19}};
    for (const auto& [level, frame] : cases) {
        ASSERT_TRUE(settleAt(level));
        EXPECT_EQ(page->currentFrame(), frame) << "level " << level;
    }
}

}  // namespace
}  // namespace client_ui::video_ui
