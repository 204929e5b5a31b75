/*
 * Joins the configured download site's base address with fixed paths, reading the settings anew on
 * each call.
 */
#include "client_ui/shell/support/url/web_pages.h"

#include "shared/business/business_api/backend_settings.h"

namespace client_ui::url {
namespace {

// The base address is used as it stands: one ending in a slash would give "//d/g", since each path
// passed here starts with its own.
QString onDownloadSite(const char* pathAndQuery) {
    return QString::fromStdString(shared::business_api::currentBackendSettings().downloadSiteBaseUrl) +
           QLatin1String(pathAndQuery);
}

}  // namespace

QString officialSiteUrl() { return onDownloadSite("/d/g/zoremote/c/web_official?type=pc&direct=1"); }
QString licenseAndServiceUrl() { return onDownloadSite("/d/g/zoremote/c/licenseandservice?type=pc&direct=1"); }
QString privacyPolicyUrl() { return onDownloadSite("/d/g/zoremote/c/privacy?type=pc&direct=1"); }
QString childPrivacyUrl() { return onDownloadSite("/d/g/zoremote/c/kidprotect?type=pc&direct=1"); }
QString sharingListUrl() { return onDownloadSite("/d/g/zoremote/c/3rdshare?type=pc&direct=1"); }

}  // namespace client_ui::url
