#include "client_ui/uikit/boxes/kit_texts.h"

#include "client_ui/application/ui_text/ui_text.h"

namespace ui_kit {
namespace kit_texts {

// The rows of the client's UI text table that the kit's boxes show.
const QString& cancel() { return ui_text::kCancel; }
const QString& operationFailed() { return ui_text::kOperationFailed; }
const QString& checkNetworkAndRetry() { return ui_text::kPleaseCheckTheNetworkStatusOrTry; }
const QString& gotIt() { return ui_text::kGotIt; }
const QString& confirm() { return ui_text::kOK; }
const QString& upToCharacters() { return ui_text::kUpTo1Characters; }
const QString& upgradeWaiting() { return ui_text::kTheClientDeviceIsUpdatingPleaseWait; }

const QString& upgradeResult(int index) {
    static const QString none;
    switch (index) {
        case 0:
            return ui_text::kUpdateCompletedReconnectingNow;
        case 1:
            return ui_text::kUpdateFailedReconnectingNow;
        case 2:
            return ui_text::kUpdateSuccessfulReconnectingNow;
        default:
            return none;
    }
}

}  // namespace kit_texts
}  // namespace ui_kit
