/*
 * Derives an item's type name: a directory gives "folder", ".txt" gives "txt", and an empty icon
 * type gives "file".
 */
#include "client_core/file_transfer/model/file_data_engine.h"

namespace file_transfer {

std::wstring fileTypeName(std::int32_t fileType, const std::wstring& iconType) {
    if (fileType == static_cast<std::int32_t>(FileItemType::Directory)) return L"folder";
    if (iconType.empty()) return L"file";
    return iconType.front() == L'.' ? iconType.substr(1) : iconType;
}

}  // namespace file_transfer
