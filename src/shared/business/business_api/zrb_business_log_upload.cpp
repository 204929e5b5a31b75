// The upload token for a log archive.

#include "shared/business/business_api/business_api_paths.h"
#include "shared/business/business_api/zrb_business_entry.h"

namespace shared::business_api {

void ZrbBusinessEntry::getUploadLogToken(const TokenCallback& callback) {
    requestUploadToken(paths::kLogArchiveUploadToken, false, callback);
}

}  // namespace shared::business_api
