// Reads arbitrary bytes as a PIN record: a record that parses must serialise
// back to exactly the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "client_core/safe_lock/model/pin_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto record = client_core::safe_lock::PinRecord::parse(bytes);
    if (record && record->serialize() != bytes) std::abort();
    return 0;
}
