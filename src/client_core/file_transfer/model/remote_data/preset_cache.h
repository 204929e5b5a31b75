#pragma once
// The remote device's quick-access places, kept in the user's data folder
// between sessions so the file-transfer window can show them before the
// device answers: a JSON array of objects with "displayName", "filePath",
// "fileType", "iconType", "typeName" and "modifiedTimestamp" (a decimal
// text). The file is the device's listing written by an earlier session, so
// it is read as outside input.

#include <optional>
#include <string>
#include <vector>

#include "client_core/file_transfer/model/file_data_engine.h"

namespace file_transfer {

// The cached items; an element with an unreadable member is skipped. None
// when the text is no JSON array or a drive has no path.
std::optional<std::vector<FileItem>> decodePresetCache(const std::string& text);

std::string encodePresetCache(const std::vector<FileItem>& items);

}  // namespace file_transfer
