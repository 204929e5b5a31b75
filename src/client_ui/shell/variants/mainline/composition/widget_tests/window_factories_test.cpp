// The home window the shell builds: assembled over the client core's model
// context when there is one, whether or not sessions have windows to start in.

#include <gtest/gtest.h>

#include <memory>

#include "client_core/model/model_context.h"
#include "client_ui/shell/features/home/home_page_content.h"
#include "client_ui/shell/features/home/home_page_main_window.h"
#include "client_ui/shell/features/video_ui/home_video_window_manager.h"
#include "client_ui/shell/variants/mainline/composition/window_factories.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::mainline {
namespace {

TEST(HomeWindowFactory, TheHomeIsAssembledOverAModelContextOnly) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    client_core::model::ModelContext context;
    video_ui::HomeVideoWindowManager sessions;
    const struct {
        const char* name;
        client_core::model::ModelContext* context;
        video_ui::HomeVideoWindowManager* sessions;
        bool assembled;
    } cases[] = {
        {"a context and session windows", &context, &sessions, true},
        {"a context without session windows", &context, nullptr, true},
        {"session windows without a context", nullptr, &sessions, false},
        {"neither", nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<home::HomePageMainWindow> window =
            createHomePageMainWindow(c.context, c.sessions, home::HomeWindowServices{});
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->isAssembled(), c.assembled);
        EXPECT_EQ(window->content()->currentContentPage() != nullptr, c.assembled) << "the all-devices page";
    }
}

}  // namespace
}  // namespace client_ui::mainline
