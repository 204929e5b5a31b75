#pragma once

// A side panel over the real presenter, device-list model and my-device
// model; only the backend's answer to the list request is scripted.

#include <QTimer>

#include "client_core/homepage/device_list/home_device_list_model.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/main/client_core.h"
#include "client_ui/shell/features/device_manager/device_manager_scene.h"
#include "client_ui/shell/features/device_manager/device_manager_view.h"
#include "client_ui/shell/support/common/qt_ui_delegate_for_tests.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace panel_test {

using client_core::device_list::HomeDeviceListModel;
using client_core::my_device::MyDeviceInfo;
using client_core::my_device::MyDeviceListResult;
using client_core::my_device::MyDeviceModel;
using client_core::my_device::MyDeviceQueryState;
using client_core::navigation_panel::HomeNavigationPanelPresenter;
using client_ui::device_manager::DeviceManagerView;

// Saves the widget's picture under ORVO_SHOT_DIR, when set.
inline void shoot(QWidget* widget, const char* name) {
    if (const QByteArray dir = qgetenv("ORVO_SHOT_DIR"); !dir.isEmpty()) {
        widget->grab().save(QString::fromLocal8Bit(dir) + "/" + name);
    }
}

inline MyDeviceInfo device(const std::string& id, const std::wstring& name, const std::string& status = "CONNECTED") {
    MyDeviceInfo d;
    d.deviceId = id;
    d.alias = name;
    d.platform = 8;
    d.status = status;
    return d;
}

struct Panel {
    orvo_test::TempDir data;
    orvo_test::ScopedEnvironment dataHome{"XDG_DATA_HOME", data.path().string()};
    client_ui::common::testing::QtUiDelegate delegate;
    client_core::ClientCore core{&delegate};
    std::vector<MyDeviceInfo> answer;
    std::shared_ptr<MyDeviceModel> devices = std::make_shared<MyDeviceModel>(
        [this](std::function<void(MyDeviceListResult)> done) {
            MyDeviceListResult result;
            result.success = true;
            result.currentDeviceId = "d-me";
            result.devices = answer;
            done(result);
        },
        [](const std::string&, std::function<void(client_core::my_device::MyDeviceInfoResult)>) {});
    std::shared_ptr<HomeDeviceListModel> model = std::make_shared<HomeDeviceListModel>();
    DeviceManagerView view;

    Panel() {
        devices->start("test-user");
        model->bindMyDeviceModel(devices);
        auto presenter = std::make_unique<HomeNavigationPanelPresenter>();
        presenter->attachDeviceListModel(model);
        view.setPresenter(std::move(presenter));
        view.show();
    }
    ~Panel() { model->unbindMyDeviceModel(); }
    // The backend now lists these machines (this one, "d-me", among them).
    bool publish(std::vector<MyDeviceInfo> list) {
        answer = std::move(list);
        answer.push_back(device("d-me", L"This machine"));
        // One request at a time: the one the start sent ends first.
        if (!kit_test::waitUntil([&] { return devices->queryState() != MyDeviceQueryState::Querying; })) return false;
        devices->refreshDeviceList();
        const size_t rows = answer.size();  // the others and the all-devices row
        return kit_test::waitUntil([&] { return view.scene()->myDeviceRows().size() == rows; });
    }
};

}  // namespace panel_test
