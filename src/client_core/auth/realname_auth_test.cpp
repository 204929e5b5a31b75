#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/auth/realname_auth_model.h"
#include "client_core/auth/realname_auth_presenter.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "tests/support/business_backend.h"
#include "tests/support/temp_dir.h"

namespace client_core::auth {
namespace {

using testing::waitFor;

TEST(RealnameAuthErrorTest, KindFollowsCodeThenMessage) {
    EXPECT_EQ(realnameAuthError(1001, "mismatch"), (RealnameAuthError{1, ""}));
    EXPECT_EQ(realnameAuthError(-1, "parse error"), (RealnameAuthError{0, ""}));
    EXPECT_EQ(realnameAuthError(7, ""), (RealnameAuthError{0, ""}));
    EXPECT_EQ(realnameAuthError(7, "too many tries"), (RealnameAuthError{2, "too many tries"}));
}

class RecordingView : public IRealnameAuthView {
public:
    void showSuccess() override { calls.push_back("success"); }
    void showError(const RealnameAuthError& error) override {
        calls.push_back("error:" + std::to_string(error.kind) + ":" + error.message);
    }
    std::vector<std::string> calls;
};

// The presenter on the real request against the local backend.
class RealnameAuthTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!backend_.ok()) GTEST_SKIP() << backend_.error();
        ASSERT_TRUE(shared::reporting::testing::setReportCallHook([this](shared::reporting::testing::ReportCall call) {
            if (call.name != "cloud_device_detail_start_id_result") return;
            std::string text;
            for (const auto& field : call.fields.entries()) {
                if (const auto* value = std::get_if<std::string>(&field.value)) text += field.name + "=" + *value + " ";
            }
            std::lock_guard lock(reportsMutex_);
            reports_.push_back(text);
        }));
        hooked_ = true;
        ASSERT_TRUE(backend_.writeClientSettings(dir_ / "backend.ini"));
        ASSERT_TRUE(shared::business_api::applyBackendSettingsFile(dir_ / "backend.ini"));
        shared::business_api::init(false, "system-id", 0, "1.0.0.0", "", dir_ / "cache");
        core_ = gui_.run([&] { return std::make_unique<ClientCore>(&gui_); });
        gui_.run([&] {
            presenter_ = std::make_unique<RealnameAuthPresenter>(std::make_shared<RealnameAuthModel>());
            presenter_->setView(&view_);
            return 0;
        });
    }
    void TearDown() override {
        if (core_) {
            gui_.run([&] {
                presenter_.reset();
                core_.reset();
                return 0;
            });
        }
        shared::business_api::stop();
        if (hooked_) shared::reporting::testing::clearReportCallHook();
    }
    std::vector<std::string> reports() {
        std::lock_guard lock(reportsMutex_);
        return reports_;
    }
    // Answers the next request as `route` says and waits for its display.
    std::string confirm(const std::string& route) {
        backend_.setRoutes(R"({"/api/v1/user/verify/realname":)" + route + "}");
        const size_t before = gui_.run([&] { return view_.calls.size(); });
        gui_.run([&] {
            presenter_->requestAuth("Li Lei", "11010119900307");
            return 0;
        });
        EXPECT_TRUE(waitFor([&] { return gui_.run([&] { return view_.calls.size() > before; }); }));
        return gui_.run([&] { return view_.calls.empty() ? std::string() : view_.calls.back(); });
    }

    orvo_test::BusinessBackend backend_;
    orvo_test::TempDir dir_;
    testing::TestGuiThread gui_;
    std::unique_ptr<ClientCore> core_;
    std::unique_ptr<RealnameAuthPresenter> presenter_;
    RecordingView view_;
    bool hooked_ = false;
    std::mutex reportsMutex_;
    std::vector<std::string> reports_;
};

TEST_F(RealnameAuthTest, BackendAnswersReachTheView) {
    EXPECT_EQ(confirm(R"({"code":1001,"msg":"no match"})"), "error:1:");
    EXPECT_EQ(confirm(R"({"code":7,"msg":"try later"})"), "error:2:try later");
    EXPECT_EQ(confirm(R"({"status":200,"raw":"<html>not json</html>"})"), "error:0:");
    EXPECT_FALSE(gui_.run([&] { return presenter_->isVerified(); }));
    gui_.run([&] {
        presenter_->reportClosed();
        return 0;
    });
    EXPECT_EQ(confirm(R"({"code":0,"msg":"ok"})"), "success");
    EXPECT_TRUE(gui_.run([&] { return presenter_->isVerified(); }));
    gui_.run([&] {
        presenter_->reportClosed();
        return 0;
    });
    const std::string failed = "content_string=2 cloud_device_type=0 ";
    EXPECT_EQ(reports(), (std::vector<std::string>{failed, failed, failed, "content_string=0 cloud_device_type=0 ",
                                                   "content_string=1 cloud_device_type=0 "}))
        << "a close after success reports nothing";
    bool sent = false;
    for (const auto& line : backend_.requestLog()) {
        if (line.find("/api/v1/user/verify/realname") == std::string::npos) continue;
        sent = line.find(R"(\"realname\":\"Li Lei\")") != std::string::npos &&
               line.find(R"(\"id_number\":\"11010119900307\")") != std::string::npos &&
               line.find(R"(\"category\":1)") != std::string::npos;
    }
    EXPECT_TRUE(sent);
}

// The window closed while the request was out: its reply shows nowhere.
TEST_F(RealnameAuthTest, ReplyAfterClearViewReachesNoView) {
    backend_.setRoutes(R"({"/api/v1/user/verify/realname":{"code":0,"msg":"ok"}})");
    gui_.run([&] {
        presenter_->requestAuth("Li Lei", "11010119900307");
        presenter_->clearView();
        return 0;
    });
    ASSERT_TRUE(waitFor([&] { return gui_.run([&] { return presenter_->isVerified(); }); }));
    EXPECT_TRUE(gui_.run([&] { return view_.calls.empty(); }));
}

}  // namespace
}  // namespace client_core::auth
