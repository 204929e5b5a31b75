#include "client_core/session_demo/hostile_lists.h"

#include <cstdint>
#include <vector>

#include "utils/string/compression_zlib.h"

namespace session_demo {

std::string compressedFileList(std::size_t entries, const std::string& name) {
    std::string entry = "\x0a";
    if (name.empty()) {
        entry += '\0';
    } else {
        entry += static_cast<char>(name.size() + 2);
        entry += "\x0a" + std::string(1, static_cast<char>(name.size())) + name;
    }
    std::string list;
    list.reserve(entries * entry.size());
    for (std::size_t i = 0; i < entries; ++i) list += entry;
    const std::vector<std::uint8_t> compressed = utils::string::zlibCompress(list);
    return std::string(compressed.begin(), compressed.end());
}

std::string deepNamesFileList() {
    // 270000 entries of 60 components inflate to 33,210,000 bytes, just
    // within the bound of 32 MiB (33,554,432); one component more passes it.
    std::string deepName = "a";
    for (int i = 1; i < 60; ++i) deepName += "/a";
    return compressedFileList(270'000, deepName);
}

}  // namespace session_demo
