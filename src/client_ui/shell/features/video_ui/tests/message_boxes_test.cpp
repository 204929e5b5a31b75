// The session window's message boxes: one at a time, the flag that blocks
// window moves follows the box shown, "Do not show again" counts only when
// confirmed, names from outside reach the boxes as text, and the question
// box's icon makes room for itself.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/video_message_boxes.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::video_ui {
namespace {

QString contentOf(VideoMainWindow& window) {
    VideoMessageFrame* frame = window.messageWindow();
    if (!frame) return {};
    auto* label = frame->findChild<QLabel*>("contentLabel");
    return label ? label->text() : QString();
}

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kit_test::display());
        window_ = new VideoMainWindow("dev-1", "", 1);
        window_->setAttribute(Qt::WA_DeleteOnClose, false);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    }
    void TearDown() override {
        window_->closeMessageWindow();
        delete window_;
    }
    VideoMainWindow* window_ = nullptr;
};

TEST_F(MessageBoxTest, AReplacedBoxDoesNotClearTheFlagOfTheBoxShown) {
    window_->showQuestionMessageBox("first", "one", "OK", "", nullptr, nullptr);
    QPointer<VideoMessageFrame> first = window_->messageWindow();
    ASSERT_TRUE(first);
    window_->showQuestionMessageBox("second", "two", "OK", "", nullptr, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return first.isNull(); })) << "the first box went";
    EXPECT_TRUE(window_->isMessageBoxVisible()) << "the second box is still shown";
    EXPECT_EQ(contentOf(*window_), "two");
    window_->messageWindow()->findChild<QPushButton*>("okBtn")->click();
    ASSERT_TRUE(kit_test::waitUntil([&] { return !window_->isMessageBoxVisible(); }));
}

TEST_F(MessageBoxTest, TheQuitQuestionNamesTheDeviceAsText) {
    window_->becomePrimary();
    window_->setDeviceName("<b>Office</b> & co");
    window_->attachPresenter(std::make_shared<VideoPresenter>(nullptr, "dev-1", "Office"));
    window_->onCloseBtnClicked();
    ASSERT_TRUE(window_->messageWindow());
    EXPECT_TRUE(contentOf(*window_).contains("&lt;b&gt;Office&lt;/b&gt; &amp; co"))
        << contentOf(*window_).toStdString();
    window_->messageWindow()->findChild<QPushButton*>("cancelBtn")->click();
    ASSERT_TRUE(kit_test::waitUntil([&] { return !window_->isMessageBoxVisible(); }));
    EXPECT_TRUE(window_->isVisible()) << "cancel keeps the session";
}

TEST_F(MessageBoxTest, PeerTextsAndTheirArgumentsAreShownAsText) {
    window_->showFailureMessageWithArgument(-1, L"<i>Screen</i> %1 failed", L"<img src=/etc/passwd>");
    EXPECT_TRUE(contentOf(*window_).contains("&lt;i&gt;Screen&lt;/i&gt; &lt;img src=/etc/passwd&gt; failed"))
        << contentOf(*window_).toStdString();
    // A peer with several screens: an error of a screen this window does
    // not show is not this window's to tell.
    window_->applyControlledVersion("5.0.0.0");
    window_->showFailureMessage(7, L"for a screen the window does not show");
    EXPECT_NE(contentOf(*window_).toStdString().find("img"), std::string::npos) << "no box for another screen";
}

TEST_F(MessageBoxTest, AHiddenWindowShowsNoBox) {
    window_->hide();
    window_->showQuestionMessageBox("t", "c", "OK", "", nullptr, nullptr);
    EXPECT_FALSE(window_->messageWindow());
    EXPECT_FALSE(window_->isMessageBoxVisible());
}

TEST(VideoMessageBox, DoNotShowAgainCountsOnlyWhenConfirmed) {
    struct Case {
        const char* name;
        bool tick;
        const char* button;
        std::vector<bool> stored;
    };
    for (const Case& c :
         {Case{"ticked and confirmed", true, "okBtn", {true}}, Case{"ticked and cancelled", true, "cancelBtn", {}},
          Case{"confirmed without tick", false, "okBtn", {false}}}) {
        VideoMessageBox box(nullptr);
        std::vector<bool> stored;
        bool confirmed = false;
        VideoMessageBoxOptions options;
        options.onConfirm = [&] { confirmed = true; };
        options.onNeverShowConfirmed = [&](bool never) { stored.push_back(never); };
        box.setup(MessageBoxHelper::kQuitControl, options);
        if (c.tick) QTest::mouseClick(box.findChild<QWidget*>("checkAll"), Qt::LeftButton);
        EXPECT_EQ(box.neverShowChecked(), c.tick) << c.name;
        box.findChild<QPushButton*>(c.button)->click();
        EXPECT_EQ(stored, c.stored) << c.name;
        EXPECT_EQ(confirmed, std::string(c.button) == "okBtn") << c.name;
    }
    EXPECT_EQ(MessageBoxHelper::typeName(MessageBoxHelper::kQuitControl), "kQuitControl");
    EXPECT_EQ(MessageBoxHelper::typeName(4), "kRemoveOnlyVirutalScreen");
    EXPECT_TRUE(MessageBoxHelper::typeName(7).isEmpty());
}

TEST(VideoQuestionMessageBox, TheIconPushesTitleAndTextRight) {
    ASSERT_TRUE(kit_test::display());
    QWidget host;
    host.setStyleSheet("background: white;");
    host.resize(500, 240);
    auto* box = new VideoQuestionMessageBox(&host);
    box->move(26, 20);
    box->setup("Upload failed", "Please check your network and try again, or choose another picture to upload.",
               "Re-upload", "Got It", nullptr, nullptr);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    auto* icon = box->findChild<QWidget*>("iconLabel");
    auto* title = box->findChild<ui_kit::ThemedLabel*>("titleLabel");
    auto* content = box->findChild<ui_kit::HtmlLabel*>("contentLabel");
    auto* ok = box->findChild<QPushButton*>("okBtn");
    ASSERT_TRUE(icon && title && content && ok);
    EXPECT_FALSE(icon->isVisible()) << "no icon until asked for";

    struct Case {
        bool icon;
        int textX;
        const char* shot;
    };
    for (const Case& c : {Case{true, 76, "question_box_icon"}, Case{false, 24, "question_box_no_icon"},
                          Case{true, 76, nullptr}}) {
        box->setIconVisible(c.icon);
        ASSERT_TRUE(kit_test::waitUntil([&] { return content->x() == c.textX; })) << c.icon << " " << content->x();
        EXPECT_EQ(icon->isVisible(), c.icon);
        EXPECT_EQ(title->x(), c.textX);
        EXPECT_EQ(content->width(), 348);
        EXPECT_EQ(box->width(), 448);
        EXPECT_EQ(ok->x(), 24) << "the buttons stay where they were";
        if (c.icon) {
            EXPECT_EQ(icon->geometry(), QRect(24, 24, 36, 36));
            EXPECT_GE(content->x(), icon->geometry().right()) << "no text under the icon";
        }
        const QByteArray shots = qgetenv("ORVO_SHOT_DIR");
        if (c.shot && !shots.isEmpty()) {
            QTest::qWait(50);
            host.grab().save(QString("%1/%2.png").arg(QString::fromLocal8Bit(shots), c.shot));
        }
    }
}

}  // namespace
}  // namespace client_ui::video_ui
