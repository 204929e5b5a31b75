// The peer's file names and modes against the auto-save writer's rules:
// whatever is accepted stays below the destination.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "client_core/clipboard/model/clipboard_auto_save_writer.h"

// Feeds each input through two paths: as a raw name, where an accepted split that breaks a rule
// traps, and as a descriptor built from the same bytes, whose verdict is ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> components;
    if (client_core::clipboard::splitRelativeName(name, components)) {
        if (components.empty() || components.size() > 64) __builtin_trap();
        for (const std::string& component : components) {
            // The explicit length 3 keeps the NUL in the searched set; a plain literal would end
            // before it.
            if (component.empty() || component == "." || component == ".." ||
                component.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
                __builtin_trap();
            }
        }
    }
    qz_pb::ClipboardFileDescriptor entry;
    entry.set_file_name(name);
    if (size >= 4) entry.set_unix_mode(uint32_t(data[0]) | uint32_t(data[1]) << 8);
    // Bytes 0x01 and 0x02 here give 0x0100000000000002.
    if (size >= 8) entry.set_last_write_time(uint64_t(data[2]) << 56 | data[3]);
    client_core::clipboard::isAcceptableEntry(entry);
    return 0;
}
