// Raw input events from the session window and from mobile peers' virtual
// keys through TransformEvent. The first input byte picks the pair of device
// kinds and a geometry (zero-sized ones included); the rest is the event
// text. A result is empty or one JSON object, never a crash.

#include <rapidjson/document.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "input_translation/input_translator.h"

namespace {

struct Pair {
    int32_t local;
    int32_t remote;
};

Pair devicePair(int32_t sourceKind, int32_t targetKind) {
    static Pair pairs[4][4] = {};
    static bool created[4][4] = {};
    if (!created[sourceKind][targetKind]) {
        pairs[sourceKind][targetKind] = {createInputDevice(true, sourceKind), createInputDevice(false, targetKind)};
        created[sourceKind][targetKind] = true;
    }
    return pairs[sourceKind][targetKind];
}

void setGeometry(int32_t id, uint8_t choice) {
    switch (choice % 4) {
        case 0:
            setInputDeviceSize(id, {1920, 1080}, {1920, 1080});
            setInputDeviceArea(id, {0, 0}, {1920, 0}, {1920, 1080}, {0, 1080});
            break;
        case 1:
            setInputDeviceSize(id, {0, 0}, {0, 0});
            setInputDeviceArea(id, {}, {}, {}, {});
            break;
        case 2:
            setInputDeviceSize(id, {800, 600}, {800, 600});
            setInputDeviceArea(id, {500, 300}, {500, 300}, {500, 300}, {500, 300});
            break;
        default:
            setInputDeviceSize(id, {-5, INT32_MAX}, {1, 1});
            setInputDeviceArea(id, {INT32_MAX, INT32_MIN + 1}, {INT32_MIN + 1, 0}, {0, 0}, {0, INT32_MAX});
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    const Pair pair = devicePair(selector & 3, (selector >> 2) & 3);
    setGeometry(pair.local, selector >> 4);
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string result = TransformEvent(pair.local, pair.remote, input);
    if (!result.empty()) {
        rapidjson::Document parsed;
        parsed.Parse(result.data(), result.size());
        if (parsed.HasParseError() || !parsed.IsObject() || !parsed.HasMember("action")) std::abort();
    }
    return 0;
}
