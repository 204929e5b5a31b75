/*
 * Joins the help page addresses to one static site base on each call, so a base set through
 * setHelpSiteBase shows in the next address asked for.
 */
#include "client_ui/shell/features/device_data/ui/device_page_links.h"

namespace client_ui::device_data {
namespace {

QString& base() {
    static QString value = QStringLiteral("https://www.orvo-remote.com");
    return value;
}

}  // namespace

QString helpSiteBase() { return base(); }
void setHelpSiteBase(const QString& value) { base() = value; }

QString wakeOnLanTutorialUrl() { return base() + QStringLiteral("/d/g/zoremote/c/zowol"); }
QString customerServiceUrl() { return base() + QStringLiteral("/d/g/zoremote/c/customer_service"); }

}  // namespace client_ui::device_data
