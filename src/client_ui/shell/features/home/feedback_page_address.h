#pragma once

// The address of the feedback page: the base address with the token, the
// client's versions, the screen size and the extra information (a compact
// JSON object naming this machine, the devices it controlled and the
// uploaded log collection) as its query.
//
// Threading: any thread.

#include <QString>
#include <string>
#include <vector>

class QScreen;

namespace client_ui::home {

struct FeedbackPageFields {
    std::string token;
    std::string controllerVersion;
    std::string controllerDeviceId;
    std::string logCollectId;  // may be empty
    std::string systemVersion;
    std::vector<std::string> controlledDeviceIds;
};

struct FeedbackPageAddress {
    QString url;  // fully encoded
    QString clientExtraInfo;
};

// `screen` may be null ("0x0").
FeedbackPageAddress feedbackPageAddress(const QString& baseUrl, const FeedbackPageFields& fields,
                                        const QScreen* screen);

}  // namespace client_ui::home
