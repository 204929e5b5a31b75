#pragma once

// Addresses of the maker's web pages, all on its download site, whose base
// address is the backend setting "download_site_base_url".
//
// Threading: any thread.

#include <QString>

namespace client_ui::url {

QString officialSiteUrl();
QString licenseAndServiceUrl();
QString privacyPolicyUrl();
QString childPrivacyUrl();
// The outside services with which data is shared.
QString sharingListUrl();

}  // namespace client_ui::url
