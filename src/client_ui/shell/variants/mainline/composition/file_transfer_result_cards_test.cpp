#include "client_ui/shell/variants/mainline/composition/file_transfer_result_cards.h"

#include "client_core/main/ipc_events.h"
#include "client_ui/shell/features/notify_center/notify_message.h"

#include <gtest/gtest.h>

namespace {

TEST(FileTransferResultCards, ResultsBecomeSentOrReceivedCardsOfTheOtherDevice) {
    shared::business_api::FileTransferResult received;
    received.path = L"/home/u/下载";
    received.file_name = L"<b>报告</b>.pdf";
    received.success = true;
    auto request = client_ui::mainline::fileTransferResultRequest(received, QStringLiteral("办公室电脑"));
    EXPECT_EQ(request.type, 13);
    EXPECT_EQ(request.subtype, 8);
    EXPECT_EQ(request.id, QStringLiteral("/home/u/下载"));
    EXPECT_EQ(request.text, QStringLiteral("<b>报告</b>.pdf"));
    EXPECT_TRUE(request.success);
    EXPECT_EQ(request.device_name, QStringLiteral("办公室电脑"));
    EXPECT_EQ(request.operate_type, 0);

    received.is_send = true;
    received.success = false;
    request = client_ui::mainline::fileTransferResultRequest(received, QString());
    EXPECT_EQ(request.subtype, 7);
    EXPECT_FALSE(request.success);
}

}  // namespace
