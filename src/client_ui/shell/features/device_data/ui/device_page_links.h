#pragma once

// The help pages the device pages open: settings with shipped defaults on
// the product's web site. GUI thread only.

#include <QString>

namespace client_ui::device_data {

// The site all default addresses are on.
QString helpSiteBase();
void setHelpSiteBase(const QString& base);

QString wakeOnLanTutorialUrl();  // <site>/d/g/zoremote/c/zowol
QString customerServiceUrl();    // <site>/d/g/zoremote/c/customer_service

}  // namespace client_ui::device_data
