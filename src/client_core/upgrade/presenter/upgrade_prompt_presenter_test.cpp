#include "client_core/upgrade/presenter/upgrade_prompt_presenter.h"

#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "shared/reporting/tests/recorded_report_names.h"

namespace client_core::upgrade {
namespace {

struct RecordingPromptView : IUpgradePromptView {
    void showUpgradeInfo(const UpgradePromptViewData& data) override { calls.push_back("show " + data.version); }
    void requestUpgrade(const std::string& clickSource, const std::string& toVersion) override {
        calls.push_back("upgrade " + clickSource + " " + toVersion);
    }
    void requestClose() override { calls.push_back("close"); }
    std::vector<std::string> calls;
};

TEST(UpgradePromptPresenterTest, ShowsItsDataAndOnlyAPromptOffTheStartPageReportsItsView) {
    using shared::reporting::testing::ReportCall;
    for (const int32_t entry : {0, 1, 3}) {
        SCOPED_TRACE(entry);
        // The report calls that name the prompt's page.
        shared::reporting::testing::RecordedReportNames reports([](const ReportCall& call, std::vector<std::string>& out) {
            std::string line = call.name;
            for (const auto& field : call.fields.entries()) {
                if (const auto* text = std::get_if<std::string>(&field.value)) line += " " + *text;
            }
            if (line.find("new_upgrade_page_home") != std::string::npos) out.push_back(line);
        });
        RecordingPromptView view;
        UpgradePromptViewData data;
        data.entry = entry;
        data.clickSource = "title_bar";
        data.version = "4.51.2.7";
        data.displayVersion = "4.51.2";
        UpgradePromptPresenter presenter(&view, data);
        presenter.present();
        EXPECT_EQ(view.calls, std::vector<std::string>{"show 4.51.2.7"});
        EXPECT_EQ(reports.names().size(), entry != 0 ? 1u : 0u);

        presenter.onUpgradeClicked();
        presenter.onCloseClicked();
        EXPECT_EQ(view.calls, (std::vector<std::string>{"show 4.51.2.7", "upgrade title_bar 4.51.2.7", "close"}));
        EXPECT_EQ(presenter.version(), "4.51.2.7");
        EXPECT_EQ(presenter.data().displayVersion, "4.51.2");
    }
}

}  // namespace
}  // namespace client_core::upgrade
