#include "client_core/homepage/all_device/presenter/user_help_guide_presenter.h"

#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "shared/reporting/reporting_test_hooks.h"

namespace client_core::all_device::user_help {
namespace {

struct RecordingView : IUserHelpGuideView {
    std::vector<UserHelpGuideInfo> hints;
    std::vector<std::string> opened;
    void showLoginHint(const UserHelpGuideInfo& info) override { hints.push_back(info); }
    void openHomepage(const std::string& url) override { opened.push_back(url); }
};

TEST(UserHelpGuidePresenterTest, EachPageIsReportedOncePerWindow) {
    std::mutex mutex;
    std::vector<std::string> pageViews;
    shared::reporting::testing::setReportCallHook([&](shared::reporting::testing::ReportCall call) {
        std::lock_guard lock(mutex);
        if (call.kind == shared::reporting::testing::ReportCallKind::PageView) pageViews.push_back(call.name);
    });
    RecordingView view;
    UserHelpGuidePresenter presenter(&view, UserHelpGuideInfo{"", true}, "https://example.org/p");
    presenter.start();
    presenter.onGuidePageShown(0);
    presenter.onGuidePageShown(1);
    presenter.onGuidePageShown(0);
    presenter.onGuidePageShown(1);
    presenter.onGuidePageShown(7);
    presenter.onHomepageClicked();
    UserHelpGuidePresenter(&view, UserHelpGuideInfo{}, "x").start();
    shared::reporting::testing::clearReportCallHook();

    EXPECT_EQ(pageViews, (std::vector<std::string>{"newUI_win_guide_mobile", "newUI_win_guide_pc",
                                                   "newUI_win_guide_mobile"}))
        << "a new window reports again";
    ASSERT_EQ(view.hints.size(), 2u);
    EXPECT_TRUE(view.hints[0].internationalEdition);
    EXPECT_EQ(view.hints[0].loginName, "") << "an empty name still reaches the view";
    EXPECT_EQ(view.opened, std::vector<std::string>{"https://example.org/p"});
}

// A window shown at its computer page, before start, reports each page as it is shown.
TEST(UserHelpGuidePresenterTest, PagesShownBeforeStartReportOnlyThemselves) {
    std::mutex mutex;
    std::vector<std::string> pageViews;
    shared::reporting::testing::setReportCallHook([&](shared::reporting::testing::ReportCall call) {
        std::lock_guard lock(mutex);
        if (call.kind == shared::reporting::testing::ReportCallKind::PageView) pageViews.push_back(call.name);
    });
    const auto seen = [&] {
        std::lock_guard lock(mutex);
        return pageViews;
    };
    RecordingView view;
    UserHelpGuidePresenter presenter(&view, UserHelpGuideInfo{"ann", false}, "https://example.org/q");
    presenter.onGuidePageShown(1);
    EXPECT_EQ(seen(), std::vector<std::string>{"newUI_win_guide_pc"});
    presenter.onGuidePageShown(7);
    EXPECT_EQ(seen(), std::vector<std::string>{"newUI_win_guide_pc"}) << "no such page";
    presenter.onGuidePageShown(0);
    presenter.start();
    shared::reporting::testing::clearReportCallHook();

    EXPECT_EQ(seen(), (std::vector<std::string>{"newUI_win_guide_pc", "newUI_win_guide_mobile"}));
    ASSERT_EQ(view.hints.size(), 1u);
    EXPECT_EQ(view.hints[0].loginName, "ann");
    EXPECT_FALSE(view.hints[0].internationalEdition);
}

}  // namespace
}  // namespace client_core::all_device::user_help
