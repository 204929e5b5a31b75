#include "shared/business/file_transfer/finished_file_reopen.h"

#include <string>

#include "shared/business/file_transfer/ftp_helper.h"

namespace shared::file_transfer {

bool reopenFinishedFile(const MetaDataFileEntry& recorded, std::string_view partialSuffix,
                        const FinishedFileAccess& access) {
    const std::string& partial = recorded.temp_file_path.native();
    if (partial.size() <= partialSuffix.size() || !partial.ends_with(partialSuffix)) return false;
    if (recorded.file_size < 0) return false;
    const std::filesystem::path finished(partial.substr(0, partial.size() - partialSuffix.size()));
    const std::optional<std::uint64_t> size = access.reopenableFileSize(finished);
    if (!size || *size != static_cast<std::uint64_t>(recorded.file_size)) return false;
    return access.rename(finished, recorded.temp_file_path);
}

}  // namespace shared::file_transfer
