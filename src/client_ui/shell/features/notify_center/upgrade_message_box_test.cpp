/*
 * Builds upgrade cards from hand-made messages and checks their texts, icons, signals, reports,
 * stored setting and opened pages. The fixture points the data directory at a temporary folder and
 * lends the card a new configuration store for each test. The last test goes through the shared
 * notification manager instead, so it installs a policy and waits for cards to come and go. The
 * site host is process-wide as well, and the test that changes it finishes on the default that the
 * download page test expects.
 */
#include "client_ui/shell/features/notify_center/upgrade_message_box.h"
#include "client_core/config/config_store.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/notify_center/mainline_notify_center_policy.h"
#include "client_ui/shell/features/notify_center/notify_bottom_widget.h"
#include "client_ui/shell/features/notify_center/notify_box_frame.h"
#include "client_ui/shell/features/notify_center/notify_box_manager.h"
#include "client_ui/shell/features/notify_center/notify_middle_widget.h"
#include "client_ui/shell/features/notify_center/notify_title_widget.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/svg_icon_check_box.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/url_recorder.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/reporting/tests/recorded_report_names.h"
#include "tests/support/scoped_environment.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

using namespace client_ui::notify_center;

class UpgradeMessageBoxTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
        // without its folder.
        ASSERT_TRUE(data_.isValid());
        // Made here and not earlier, when the fixture's members exist and XDG_DATA_HOME already
        // names the temporary folder.
        store_ = std::make_unique<client_core::config::ConfigStore>();
        UpgradeMessageBox::setConfigStoreForTesting(store_.get());
    }
    // Runs before the fixture destroys store_, so the static pointer is cleared while the store is
    // still alive.
    void TearDown() override { UpgradeMessageBox::setConfigStoreForTesting(nullptr); }

    // The id has four sections and the text a "|", so that tests can see the title shortened and
    // the separator turned into a line break.
    static NotifyMessage newVersion() {
        NotifyMessage message;
        message.type = 2;
        message.subtype = 5;
        message.id = QStringLiteral("3.2.1.456");
        message.text = QStringLiteral("更快的连接|修复了若干问题");
        return message;
    }

    // The order of these members matters: dataHome_ reads the path of data_, so data_ must be
    // built first. Destruction runs backwards, so the store goes first and the folder last.
    QTemporaryDir data_;
    orvo_test::ScopedEnvironment dataHome_{"XDG_DATA_HOME", data_.path().toStdString()};
    std::unique_ptr<client_core::config::ConfigStore> store_;
};

TEST_F(UpgradeMessageBoxTest, NewVersionShowsThreePartsAndAsksForTheFullVersion) {
    UpgradeMessageBox box(newVersion(), nullptr);
    EXPECT_EQ(box.middleWidget()->titleLabel()->text(), ui_text::kNewVersionV1Released.arg(QStringLiteral("3.2.1")));
    EXPECT_EQ(box.middleWidget()->detailLabel()->text(), QStringLiteral("更快的连接\n修复了若干问题"));
    EXPECT_EQ(box.bottomWidget()->firstButton()->text(), ui_text::kUpdateNow);
    EXPECT_TRUE(box.middleWidget()->iconLabel()->currentImage().contains(QStringLiteral("upgrade_ready")))
        << box.middleWidget()->iconLabel()->currentImage().toStdString();
    box.show();
    // The geometry checks below need a finished layout, so the window has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // The auto-update choice sits between the texts and the button, under
    // the texts' column.
    auto* check = box.findChild<ui_kit::SvgIconCheckBox*>();
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->x(), 80);
    // QRect::bottom() is top + height - 1, so adding 1 gives the first pixel row below the middle
    // part; the 6 is the top margin of the check box's row.
    EXPECT_EQ(check->y(), box.middleWidget()->geometry().bottom() + 1 + 6);
    EXPECT_LE(check->geometry().bottom(), box.bottomWidget()->y());
    const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
    // A picture is saved only when the variable names a folder, so an ordinary run writes none.
    if (!folder.isEmpty()) box.grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/upgrade_new_version.png"));

    // A spy records only what is emitted after it is made, so both must exist before the click.
    QSignalSpy requested(&box, &UpgradeMessageBox::upgradeRequested);
    QSignalSpy closed(&box, &NotifyContentBase::sigCloseWindow);
    QTest::mouseClick(box.bottomWidget()->firstButton(), Qt::LeftButton);
    ASSERT_EQ(requested.count(), 1);
    // The request carries all four sections, although the title showed three.
    EXPECT_EQ(requested.at(0).at(0).toString(), QStringLiteral("3.2.1.456"));
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(box.width(), 364);
    // The title's close button closes the card without asking for the version.
    auto* title = box.findChild<NotifyTitleWidget*>();
    ASSERT_NE(title, nullptr);
    // Emitting the title's signal by hand takes the path of its close button: the close count goes
    // from 1 to 2 while the request count stays at 1.
    Q_EMIT title->sigCloseWindow();
    EXPECT_EQ(closed.count(), 2);
    EXPECT_EQ(requested.count(), 1);
}

TEST_F(UpgradeMessageBoxTest, AutoUpdateCheckBoxWritesTheSettingAndIsAbsentOnceItIsOn) {
    {
        UpgradeMessageBox box(newVersion(), nullptr);
        auto* check = box.findChild<ui_kit::SvgIconCheckBox*>();
        ASSERT_NE(check, nullptr);
        EXPECT_FALSE(check->isChecked());
        EXPECT_EQ(check->text(), ui_text::kUpdateAutomaticallyLater);
        // setChecked emits stateChanged just as a click does, so the setting is written before the
        // next line reads it.
        check->setChecked(true);
        EXPECT_TRUE(store_->settingCenterPreferences().autoUpdate());
        check->setChecked(false);
        // The fallback of -1 tells a stored 0 from a value that was never written; autoUpdate()
        // alone could not show the difference.
        EXPECT_EQ(store_->settingCenterPreferences().intValue("AutoUpdate", -1), 0);
        // Leaves the setting on for the second card, which reads it while it is being built and so
        // adds no check box.
        check->setChecked(true);
    }
    UpgradeMessageBox box(newVersion(), nullptr);
    EXPECT_EQ(box.findChild<ui_kit::SvgIconCheckBox*>(), nullptr);
}

// Each button reports its click with the card's version; the optional
// texts of a report go only when given.
TEST_F(UpgradeMessageBoxTest, EachClickIsReportedWithItsVersion) {
    using shared::reporting::testing::ReportCall;
    // Keeps the events whose name begins with the prefix (rfind at position 0 is a "starts with"
    // test) and "upgrade_event". Each becomes one line, the name followed by " field=value" in the
    // order of the entries, so a changed field order fails the comparison too.
    shared::reporting::testing::RecordedReportNames reports([](const ReportCall& call, std::vector<std::string>& out) {
        if (call.name.rfind("click_new_upgrade", 0) != 0 && call.name != "upgrade_event") return;
        std::string line = call.name;
        for (const auto& field : call.fields.entries()) {
            line += " " + field.name + "=";
            // get_if gives null for another type, so at most one of these two lines adds a value;
            // a field of a third type would show its name alone.
            if (const auto* text = std::get_if<std::string>(&field.value)) line += *text;
            if (const auto* flag = std::get_if<bool>(&field.value)) line += *flag ? "true" : "false";
        }
        out.push_back(line);
    });
    // Read at run time, so the expected lines hold whatever version is being built.
    const std::string running = shared::business_state::getAppVersion();
    UpgradeMessageBox offer(newVersion(), nullptr);
    offer.onOkBtnClicked();
    // Has to be in place before the failure card's click, which opens the download page.
    kit_test::UrlRecorder browser;
    NotifyMessage failed;
    failed.type = 2;
    failed.subtype = 6;
    // Filled as showUpgradeResult fills it, since the id is what the report sends as
    // content_string.
    failed.id = ui_text::kUpdateFailed;
    UpgradeMessageBox failure(failed, nullptr);
    failure.onOkBtnClicked();
    // Called directly because both of the card's own clicks pass empty state and type texts; here
    // both are given and must appear.
    reportUpgradeClick("4.1", "upgrade_event", false, "state", "type");
    EXPECT_EQ(reports.names(),
              (std::vector<std::string>{
                  "click_new_upgrade_page_app_start content_string=3.2.1.456 content2_string=" + running +
                      " state_bool=true",
                  "click_new_upgrade_failure content_string=" + ui_text::kUpdateFailed.toStdString() +
                      " content2_string=" + running + " state_bool=true",
                  "upgrade_event content_string=4.1 content2_string=" + running +
                      " state_bool=false state_string=state type_string=type"}));
}

// The download page's site may be set for the backend in use; an empty
// setting is the default site again.
TEST(UpgradeSite, AnEmptyHostMeansTheDefaultSite) {
    setOfficialSiteHost(QStringLiteral("https://dl.example.test"));
    EXPECT_EQ(officialSiteUrl().host(), QStringLiteral("dl.example.test"));
    // A null QString counts as empty too. This call also puts the default back for tests that run
    // later in the same process.
    setOfficialSiteHost(QString());
    EXPECT_EQ(officialSiteUrl().host(), QStringLiteral("dl.hollin.cn"));
    EXPECT_EQ(officialSiteUrl().scheme(), QStringLiteral("https"));
}

TEST_F(UpgradeMessageBoxTest, FailedResultOpensTheDownloadPageAndASuccessHasNoButton) {
    kit_test::UrlRecorder browser;
    NotifyMessage failed;
    failed.type = 2;
    // success is left at its default, and the card is expected to be the one for a failure.
    failed.subtype = 6;
    failed.text = ui_text::kTheUpdateHasBeenRolledBackNormal;
    UpgradeMessageBox box(failed, nullptr);
    EXPECT_EQ(box.middleWidget()->titleLabel()->text(), ui_text::kUpdateFailed);
    EXPECT_EQ(box.middleWidget()->detailLabel()->text(), ui_text::kTheUpdateHasBeenRolledBackNormal);
    EXPECT_TRUE(box.middleWidget()->iconLabel()->currentImage().contains(QStringLiteral("upgrade_failed")));
    ASSERT_NE(box.bottomWidget()->firstButton(), nullptr);
    EXPECT_EQ(box.bottomWidget()->firstButton()->text(), ui_text::kDownloadTheLatestVersion);
    QSignalSpy closed(&box, &NotifyContentBase::sigCloseWindow);
    // The slot is called directly, so the card need not be shown for this check.
    box.onOkBtnClicked();
    ASSERT_EQ(browser.urls.size(), 1);
    EXPECT_EQ(browser.urls[0].scheme(), QStringLiteral("https"));
    EXPECT_EQ(browser.urls[0].host(), QStringLiteral("dl.hollin.cn"));
    EXPECT_EQ(browser.urls[0].path(), QStringLiteral("/d/g/zoremote/c/web_official"));
    EXPECT_EQ(browser.urls[0].query(), QStringLiteral("type=pc&direct=1"));
    EXPECT_EQ(closed.count(), 1);

    // Only this flag changes, and the text stays that of the failure: title, icon and button must
    // follow the flag alone.
    failed.success = true;
    UpgradeMessageBox success(failed, nullptr);
    EXPECT_EQ(success.bottomWidget()->firstButton(), nullptr);
    EXPECT_EQ(success.middleWidget()->titleLabel()->text(), ui_text::kUpgradedToTheLatestVersion);
    EXPECT_TRUE(success.middleWidget()->iconLabel()->currentImage().contains(QStringLiteral("upgrade_success")));
    EXPECT_EQ(success.bottomWidget()->height(), 20);
    EXPECT_EQ(success.findChild<ui_kit::SvgIconCheckBox*>(), nullptr);
}

TEST_F(UpgradeMessageBoxTest, ASuccessfulResultWithoutNotesShowsTheVersionAndClosesItself) {
    MainlineNotifyCenterPolicy policy(nullptr, nullptr);
    auto* manager = static_cast<NotifyBoxManager*>(NotifyBoxManager::instance());
    // The policy is a local of this test while the manager is shared, so the last line sets the
    // manager back to null.
    manager->setPolicy(&policy);
    QObject context;
    showUpgradeResult(&context, true, QString(), QStringLiteral("3.2.1"));
    // The test polls for the card and does not expect it as soon as showUpgradeResult returns.
    ASSERT_TRUE(kit_test::waitUntil([&] { return manager->boxesForTesting().size() == 1; }));
    NotifyBoxFrame* frame = manager->boxesForTesting()[0];
    auto* box = qobject_cast<UpgradeMessageBox*>(frame->content());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->middleWidget()->titleLabel()->text(), ui_text::kUpgradedToTheLatestVersion);
    EXPECT_EQ(box->middleWidget()->detailLabel()->text(), QStringLiteral("V3.2.1"));
    // The limit of 8 s leaves room for the 3 s timer and the removal of the card. The context
    // object must live until then, or the timer would be dropped.
    EXPECT_TRUE(kit_test::waitUntil([&] { return manager->boxesForTesting().isEmpty(); }, 8000));

    // A failure names the roll-back whatever notes came, and stays; notes
    // of a success show in place of the version.
    const struct {
        bool succeeded;
        QString title;
        QString detail;
    } results[] = {
        {false, ui_text::kUpdateFailed, ui_text::kTheUpdateHasBeenRolledBackNormal},
        {true, ui_text::kUpgradedToTheLatestVersion, QStringLiteral("Faster")},
    };
    for (const auto& result : results) {
        // The null context starts no timer, so the success card cannot close by it during the
        // checks; closeAll removes it instead.
        showUpgradeResult(nullptr, result.succeeded, QStringLiteral("Faster"), QStringLiteral("3.2.1"));
        ASSERT_TRUE(kit_test::waitUntil([&] { return manager->boxesForTesting().size() == 1; }));
        auto* shown = qobject_cast<UpgradeMessageBox*>(manager->boxesForTesting()[0]->content());
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->middleWidget()->titleLabel()->text(), result.title);
        EXPECT_EQ(shown->middleWidget()->detailLabel()->text(), result.detail);
        manager->closeAll();
        // The next round waits for exactly one card, so the old one has to be gone before it
        // starts.
        ASSERT_TRUE(kit_test::waitUntil([&] { return manager->boxesForTesting().isEmpty(); }));
    }
    manager->setPolicy(nullptr);
}

}  // namespace

