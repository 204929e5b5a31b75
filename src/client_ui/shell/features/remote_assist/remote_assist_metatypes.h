#pragma once

// The client-core enumerations the page's signals carry, made known to Qt.

#include <QMetaType>

#include "client_core/homepage/remote_assist/presenter/remote_assist_page_view.h"

Q_DECLARE_METATYPE(client_core::remote_assist::RemoteAssistRefreshType)
Q_DECLARE_METATYPE(client_core::remote_assist::RemoteAssistVerifyCodeType)
