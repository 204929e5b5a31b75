#pragma once

// Readers of the two upload replies: the file-upload token (backend JSON)
// and the file-picker service's answer to an upload (a flat JSON object).
// Neither raises: a reply that does not parse comes back marked as failed.
//
// Stateless; any thread.

namespace shared::business_api {

struct ZrbHttpResponse;
struct GetUploadFileTokenResponse;
struct UploadToFilepickerResponse;

// Code -1 unless the reply parsed; its "data" is read only with code 0 and
// HTTP 200 (max_size too when `withMaxSize`).
GetUploadFileTokenResponse readUploadTokenReply(const ZrbHttpResponse& reply, bool withMaxSize);

// Status as received; a 200 reply needs fsize, url, md5 and mime, else its
// status becomes -1. The body is kept unread when the status is not 200 or
// the reply did not parse.
UploadToFilepickerResponse readFilepickerReply(const ZrbHttpResponse& reply);

}  // namespace shared::business_api
