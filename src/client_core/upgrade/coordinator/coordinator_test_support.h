#pragma once

// For the coordinator's tests: the offscreen application (made before any
// plain QCoreApplication), the client core's GUI-thread delegate, recording dialogs, the
// local backend's update offer and the coordinator options that use the
// stand-in "Upgrade" program.

#include <QApplication>
#include <QMetaObject>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client_core/main/ui_delegate.h"
#include "client_core/upgrade/coordinator/upgrade_coordinator.h"
#include "client_core/upgrade/model/test_event_loop.h"
#include "tests/support/business_backend.h"
#include "tests/support/scoped_environment.h"
#include "utils/string/digest.h"

namespace client_core::upgrade::testing {

inline QApplication& application() {
    static int argc = 1;
    static char name[] = "upgrade_coordinator_test";
    static char* argv[] = {name, nullptr};
    // The platform is only read while the application is made.
    static QApplication* app = [] {
        const orvo_test::ScopedEnvironment platform("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// The client core's main thread is the Qt GUI thread here.
class QtUiDelegate : public IUiDelegate {
public:
    void postUiTask(shared::misc::EventFunction task, uint32_t delayMs) override {
        QMetaObject::invokeMethod(
            qApp, [task = std::move(task), delayMs] { QTimer::singleShot(static_cast<int>(delayMs), qApp, task); },
            Qt::QueuedConnection);
    }
    std::string uiText(int) override { return {}; }
    int screenCount() override { return 1; }
    std::string systemTimeZoneId() override { return "UTC"; }
    void showAutoSaveProgress(std::shared_ptr<clipboard::AutoSaveProgress>) override {}
};

struct RecordingDialogs : IUpgradeDialogs {
    std::vector<std::string>* calls;
    bool retryAnswer = false;
    explicit RecordingDialogs(std::vector<std::string>* log) : calls(log) {}
    bool confirmInstall(QWidget*, const std::string& version) override {
        calls->push_back("confirm " + version);
        return true;
    }
    void showStartupPrompt(const UpgradePromptViewData& data, std::function<void(bool)>) override {
        calls->push_back("prompt " + data.version);
    }
    bool askRetryAfterStartupFailure() override {
        calls->push_back("retry?");
        return retryAnswer;
    }
    void showResultCard(bool success, const std::string& text, const std::string& version) override {
        calls->push_back(std::string("card ") + (success ? "success " : "failure ") + text + "|" + version);
    }
};

inline const std::string kOfferedBytes = "the bytes of orvo 2.1.0";
inline const std::string kOfferedPackage = "orvo_2.1.0_amd64.deb";

// The backend offers 2.1.0 with kOfferedBytes.
inline void offerUpdate(const orvo_test::BusinessBackend& backend) {
    backend.addPackage(kOfferedPackage, kOfferedBytes);
    backend.setRoutes(R"({"/api/v1/release/fetch/update":{"code":0,"data":{"version_name":"2.1.0","url":")" +
                      backend.directBaseUrl() + "/packages/" + kOfferedPackage + R"(","md5":")" +
                      utils::string::md5Hex(kOfferedBytes) +
                      R"(","version_code":7,"update_type":"UpdateRemind","change_logs":["x"]}}})");
}

// Version 2.0.0 preparing with the stand-in "Upgrade" program in
// `workDirectory`; no progress window, no idle upgrade, recorded dialogs.
inline UpgradeCoordinator::Options standInOptions(const std::filesystem::path& workDirectory,
                                                  std::vector<std::string>* dialogCalls) {
    UpgradeCoordinator::Options options;
    options.systemctlProgram.clear();
    options.runningVersion = "2.0.0";
    options.preparation = {std::filesystem::path(ORVO_TEST_SUPPORT_DIR) / "upgrade_prepare_stand_in.py", workDirectory,
                           "2.0.0"};
    options.installation.workDirectory = workDirectory;
    options.dialogs = std::make_unique<RecordingDialogs>(dialogCalls);
    options.idleUpgrade = false;
    return options;
}

}  // namespace client_core::upgrade::testing
