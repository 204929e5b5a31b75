/*
 * Feeds the device page one snapshot per combination of connection state and permission, then
 * checks the name, the state text and whether the connect button asks for the desktop. One helper
 * makes the snapshots, and each case builds its own page, so nothing carries over from one case to
 * the next.
 */
#include "client_ui/shell/features/device_data/ui/device_desktop_view.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace {

using client_core::my_device::DeviceConnectionState;
using client_core::my_device::DeviceSnapshot;
using client_ui::device_data::DeviceDesktopView;

// The alias carries markup, so the name check also shows that its tags come out as plain
// characters.
DeviceSnapshot snapshot(DeviceConnectionState state, bool controllable = true) {
    DeviceSnapshot s;
    s.deviceId = "d-1";
    s.alias = L"<b>Study</b> PC";
    s.connectionState = state;
    s.controllable = controllable;
    s.controlledSupport = true;
    return s;
}

TEST(DeviceDesktopView, ShowsTheDeviceAndOpensItsDesktopOnlyWhenItCanBeControlled) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    struct Case {
        DeviceSnapshot device;
        QString state;
        bool opens;
    };
    const Case cases[] = {
        {snapshot(DeviceConnectionState::Online), ui_text::kOnline, true},
        {snapshot(DeviceConnectionState::Offline), ui_text::kOffline, false},
        {snapshot(DeviceConnectionState::Online, false), ui_text::kOnline, false},
        {snapshot(DeviceConnectionState::ControlledByThisDevice), ui_text::kConnected, true},
    };
    for (const Case& c : cases) {
        DeviceDesktopView page(nullptr);
        ASSERT_TRUE(page.loadDevice(c.device));
        page.show();
        EXPECT_EQ(page.shownName(), QStringLiteral("<b>Study</b> PC"));
        EXPECT_EQ(page.shownState(), c.state);
        // A spy counts what is emitted after it is made, so it has to stand before the click.
        QSignalSpy requested(&page, &DeviceDesktopView::desktopRequested);
        page.connectButton()->click();
        EXPECT_EQ(requested.count(), c.opens ? 1 : 0) << c.state.toStdString();
    }
    DeviceDesktopView empty(nullptr);
    // A snapshot left at its defaults must be refused.
    EXPECT_FALSE(empty.loadDevice(DeviceSnapshot{}));
}

}  // namespace
