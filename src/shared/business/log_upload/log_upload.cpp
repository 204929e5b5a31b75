/*
 * Carries one log upload through its stages, each started by the end of the one before:
 * uploadLocalLogs asks for a token, onToken moves the work to the thread pool, uploadArchive
 * builds, reads and sends the archive, and onUploadReply cleans up and reports. A Pipeline copy
 * travels with every stage and holds all the state they share. Each stage either hands on to the
 * next or calls complete, so a new exit has to call it too, and has to remove the archive once one
 * exists.
 */
#include "shared/business/log_upload/log_upload.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/business/log_upload/log_archive.h"
#include "utils/log/log.h"
#include "utils/thread_runtime/thread_pool.h"

namespace shared::log_upload {
namespace {

constexpr const char* kTag = "LogUpload";

// Captured by value in the handlers and the pool task, so it outlives the call that started the
// upload.
struct Pipeline {
    Request request;
    Completion completion;
    ContinueCheck shouldContinue;

    // False (after the once-per-thread warning) when the caller cancelled.
    bool checkpoint(const char* stage) const {
        // An empty check means the upload cannot be cancelled.
        if (!shouldContinue || shouldContinue()) {
            return true;
        }
        ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 1) << "log_upload result=dropped stage=" << stage << " reason=cancelled";
        return false;
    }

    void complete() const {
        if (completion) {
            completion();
        }
    }
};

void onUploadReply(const Pipeline& pipeline, const std::filesystem::path& archive,
                   const shared::business_api::UploadToFilepickerResponse& reply) {
    // Comes before the checkpoint so that a cancelled or refused upload loses its archive as well.
    removeArchiveFileAsync(archive);
    if (!pipeline.checkpoint("upload")) {
        return pipeline.complete();
    }
    if (reply.status == 200) {
        ORVO_LOG_INFO(kTag) << "log_upload result=success http_code=" << reply.status;
        shared::business_api::reportClientUploadLog(pipeline.request.collect_id, pipeline.request.user_device_id,
                                                    pipeline.request.device_id, reply.url);
    } else {
        ORVO_LOG_ERROR(kTag) << "log_upload result=failed http_code=" << reply.status;
    }
    pipeline.complete();
}

void uploadArchive(const Pipeline& pipeline, const std::string& token, const std::string& uploadUrl) {
    if (!pipeline.checkpoint("archive_start")) {
        return pipeline.complete();
    }
    const std::filesystem::path archive = createLogArchive();
    if (archive.empty()) {
        return pipeline.complete();
    }
    if (!pipeline.checkpoint("archive_complete")) {
        // This already runs on a pool worker, so the file can be removed directly.
        removeArchiveFile(archive);
        return pipeline.complete();
    }
    shared::business_api::UploadToFilepickerRequest upload;
    if (!readArchiveFile(archive, upload.data)) {
        removeArchiveFileAsync(archive);
        return pipeline.complete();
    }
    if (!pipeline.checkpoint("archive_read")) {
        removeArchiveFileAsync(archive);
        return pipeline.complete();
    }
    upload.token = token;
    upload.url = uploadUrl;
    // The archive file stays on disk during the upload, although its bytes are already in the
    // request; the reply handler removes it.
    shared::business_api::uploadToFilepicker(
        upload, [pipeline, archive](const shared::business_api::UploadToFilepickerResponse& reply) {
            onUploadReply(pipeline, archive, reply);
        });
}

void onToken(const Pipeline& pipeline, const shared::business_api::GetUploadFileTokenResponse& reply) {
    if (!pipeline.checkpoint("token")) {
        return pipeline.complete();
    }
    // Both values must agree: an HTTP 200 reply with code 1006 is still a refusal and carries no
    // usable token.
    if (reply.http_code != 200 || reply.code != 0) {
        ORVO_LOG_ERROR(kTag) << "log_upload_token result=failed http_code=" << reply.http_code
                             << " code=" << reply.code;
        return pipeline.complete();
    }
    // Zipping and reading block, so they leave the reply handler's thread. Token and address are
    // copied because the task may run after the reply is gone.
    const bool posted = utils::ThreadPool::instance().post(
        [pipeline, token = reply.token, url = reply.req_url] { uploadArchive(pipeline, token, url); });
    // A rejected task never runs, so the completion has to be called here; an accepted one leaves
    // that to uploadArchive.
    if (!posted) {
        ORVO_LOG_ERROR(kTag) << "log_upload result=failed reason=background_task_rejected";
        pipeline.complete();
    }
}

}  // namespace

void uploadLocalLogs(const Request& request, Completion completion, ContinueCheck shouldContinue) {
    const Pipeline pipeline{request, std::move(completion), std::move(shouldContinue)};
    if (!pipeline.checkpoint("request")) {
        return pipeline.complete();
    }
    if (request.collect_id.empty()) {
        ORVO_LOG_WARN(kTag) << "log_upload result=skipped reason=collect_id_missing";
        return pipeline.complete();
    }
    shared::business_api::getUploadLogToken(
        [pipeline](const shared::business_api::GetUploadFileTokenResponse& reply) { onToken(pipeline, reply); });
}

}  // namespace shared::log_upload
