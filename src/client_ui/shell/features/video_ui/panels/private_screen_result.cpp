#include "client_ui/shell/features/video_ui/panels/private_screen_result.h"

#include "client_ui/application/ui_text/ui_text.h"

namespace client_ui::video_ui {

namespace {

constexpr int kToastPlain = 0;
constexpr int kToastInfo = 1;
constexpr int kToastError = 3;

}  // namespace

std::optional<PrivateScreenToast> privateScreenResultToast(int errorCode, int currentType, int requestedType,
                                                           uint64_t requestId, bool enhanced) {
    if (errorCode != 0) {
        if (requestedType == 2 && errorCode == kPrivateScreenSystemTooOld) {
            return PrivateScreenToast{kToastError, ui_text::kPrivacyScreenNotSupportedOnRemoteDevice};
        }
        if (enhanced) {
            // The real code is shown, whatever it is.
            if (requestedType == 3) {
                return PrivateScreenToast{kToastError, ui_text::kFailedToTurnOffHostDeviceDisplay.arg(errorCode)};
            }
            if (requestedType == 2) {
                return PrivateScreenToast{kToastError, ui_text::kFailedToSetBlackScreenProtectionOn.arg(errorCode)};
            }
            return std::nullopt;
        }
        if (errorCode == 1 || errorCode == 2)
            return PrivateScreenToast{kToastPlain, ui_text::kTheHostDeviceOSDoesNotSupport};
        return std::nullopt;
    }
    if (currentType == 2 && requestedType == 3 && enhanced) {
        return PrivateScreenToast{kToastInfo, ui_text::kFailedToTurnOffRemoteDisplayPrivacy};
    }
    if (currentType == 2) return PrivateScreenToast{kToastInfo, ui_text::kBlackScreenProtectionEnabledForHostDevice};
    if (currentType == 3) {
        if (!enhanced) return std::nullopt;
        return PrivateScreenToast{kToastInfo, ui_text::kHostDeviceDisplayTurnedOffUsingVirtual};
    }
    if (currentType < 2 && requestId != 0)
        return PrivateScreenToast{kToastInfo, ui_text::kHostDevicePrivacyModeDisabled};
    return std::nullopt;
}

}  // namespace client_ui::video_ui
