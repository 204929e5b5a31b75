#pragma once

// Reads the compressed lists of a file transfer as they come from the peer:
// the file list of an upload or a download (qz_pb::FileList in `list_data`)
// and a folder's listing (qz_pb::DirectoryData in `dir_data`), each the zlib
// stream of the message's serialisation.
//
// A list costs what it holds, never what it inflates to: the stream is
// inflated a piece at a time and never held whole, and it is walked twice.
// The first walk only counts the entries, against
// qz_pb::kFileTransferMaxListEntries, and the inflated bytes, against
// qz_pb::kFileTransferMaxListBytes, and stops as soon as either passes its
// bound; nothing of such a list reaches the caller. The second walk parses
// one entry at a time and hands it to the caller, which moves what it needs
// into its own records (reserved once for the count).
//
// As before, a stream that does not inflate to its end reads as an empty
// list, and one whose inflated bytes stop parsing gives the entries before
// the fault. Each refusal or fault writes one line.
//
// The plain lists of peers without compression (`files`, `entries`) come
// parsed with their envelope; admitListCount holds them to the same count.
//
// Threading: stateless; any thread.

#include <cstddef>
#include <functional>
#include <string_view>

#include "shared/protocols/qz_pb/rpc_file_transfer.pb.h"

namespace shared::file_transfer {

enum class ListRead {
    Read,        // every entry was handed over (none for empty input)
    Unreadable,  // not a zlib stream or cut short; none was handed over
    TooMany,     // more entries than the bound; none was handed over
    TooLarge,    // inflates past the bound; none was handed over
};

// Called once, before the first entry, with the number of entries the list
// announces (entries past a parse fault are not handed over after all).
using ListReserve = std::function<void(std::size_t count)>;

ListRead readFileList(std::string_view compressed, const ListReserve& reserve,
                      const std::function<void(qz_pb::FileInfo&)>& take);
ListRead readDirectoryListing(std::string_view compressed, const ListReserve& reserve,
                              const std::function<void(qz_pb::FileEntry&)>& take);

// False, with one error line naming `event`, for more entries than a list
// may hold.
bool admitListCount(std::size_t count, const char* event);

}  // namespace shared::file_transfer
