#include "client_ui/shell/features/about/about_view.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "shared/business/business_state/business_data_paths.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace {

using client_ui::about::AboutView;

TEST(AboutView, VersionShowsItsFirstThreeParts) {
    const struct {
        const char* version;
        const char* shown;
    } cases[] = {{"4.50.0.7156", "4.50.0"}, {"4.50.0", "4.50.0"}, {"4.50", "4.50"}, {"", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(client_ui::about::shortVersion(QString::fromLatin1(c.version)), QString::fromLatin1(c.shown))
            << c.version;
    }
}

// Links open through the desktop's URL handler: a script first on PATH
// records what it was asked to open.
TEST(AboutView, LinksOpenTheirPagesAndTheMissingNoticesFileOpensNothing) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    orvo_test::TempDir bin("orvo-test-about-");
    const QString record = QString::fromStdString((bin.path() / "opened").string());
    const QString script = QString::fromStdString((bin.path() / "xdg-open").string());
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\necho \"$1\" >>'%1'\n").arg(record).toUtf8());
    }
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    orvo_test::ScopedEnvironment path("PATH", bin.path().string() + ":" + qEnvironmentVariable("PATH").toStdString());
    orvo_test::ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", "");

    AboutView view;
    view.show();
    ASSERT_EQ(view.links().size(), 6);
    EXPECT_EQ(view.versionLabel()->text(),
              client_ui::about::shortVersion(QString::fromStdString(shared::business_state::getAppVersion())));
    EXPECT_EQ(view.links()[1]->text(), ui_text::kTermsOfService);
    EXPECT_EQ(view.links()[5]->text(), ui_text::kThirdPartyCopyright);
    if (const QString dir = qEnvironmentVariable("ORVO_SHOT_DIR"); !dir.isEmpty()) {
        view.grab().save(dir + QStringLiteral("/about_view.png"));
    }

    QTest::mouseClick(view.links()[5], Qt::LeftButton);  // no licenses.txt beside the test program
    QTest::mouseClick(view.links()[1], Qt::LeftButton);
    auto opened = [&] {
        QFile file(record);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                              : QStringList();
    };
    ASSERT_TRUE(kit_test::waitUntil([&] { return !opened().isEmpty(); }));
    const QStringList lines = opened();
    ASSERT_EQ(lines.size(), 1) << lines.join(' ').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("https://"))) << lines[0].toStdString();
}

}  // namespace
