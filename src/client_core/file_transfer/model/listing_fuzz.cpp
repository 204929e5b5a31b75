// A controlled side's folder listing as the listing task reads it for the
// window: the input is the listing's compressed entries (`dir_data`), or,
// with a first byte of 0, the rest as a plain FileDirectory. The seeds hold
// listings whose wide text keeps just the bound and one entry more.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "client_core/file_transfer/model/client_ft_simple_task.h"
#include "utils/log/log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        utils::setLogLevel(utils::kLogOff);
        return true;
    }();
    (void)quiet;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    qz_pb::FileDirectory answer;
    const bool plain = size > 0 && data[0] == 0;
    if (plain) {
        if (!answer.ParseFromString(bytes.substr(1))) return 0;
    } else {
        answer.set_dir_data(bytes);
    }
    std::vector<file_transfer::DirInfoEntry> entries;
    file_transfer::readListingEntries(answer, !plain, entries);
    return 0;
}
