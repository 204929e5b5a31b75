#include "input_translation/label_keycode_converter.h"

#include <span>

#include "input_translation/key_tables.h"

namespace {

// Linear scans in row order keep the earlier row's label for a code that two
// rows carry; the tables have at most 263 rows.
std::string labelOf(std::span<const KeyRow> rows, int32_t code) {
    for (const KeyRow& row : rows) {
        if (row.code == code) return std::string(row.label);
    }
    return {};
}

int32_t codeOf(std::span<const KeyRow> rows, const std::string& label, int32_t notFound) {
    for (const KeyRow& row : rows) {
        if (row.label == label) return row.code;
    }
    return notFound;
}

}  // namespace

#define ORVO_DEFINE_LABEL_CONVERTER(Class, keyRows, mouseRows)                                           \
    const LabelKeycodeConverter* Class::instance() {                                                     \
        static const Class converter;                                                                    \
        return &converter;                                                                               \
    }                                                                                                    \
    std::string Class::keycodeToLabel(int32_t keycode) const { return labelOf(keyRows(), keycode); }     \
    std::string Class::mouseButtonToLabel(int32_t button) const { return labelOf(mouseRows(), button); } \
    int32_t Class::labelToMouseButton(const std::string& label) const {                                  \
        return codeOf(mouseRows(), label, kMouseButtonNotFound);                                         \
    }                                                                                                    \
    int32_t Class::labelToKeycode(const std::string& label) const { return codeOf(keyRows(), label, kKeycodeNotFound); }

ORVO_DEFINE_LABEL_CONVERTER(WindowsLabelKeycodeConverter, windowsKeyRows, windowsMouseButtonRows)
ORVO_DEFINE_LABEL_CONVERTER(AndroidLabelKeycodeConverter, androidKeyRows, mobileAndMacMouseButtonRows)
ORVO_DEFINE_LABEL_CONVERTER(IOSLabelKeycodeConverter, iosKeyRows, mobileAndMacMouseButtonRows)
ORVO_DEFINE_LABEL_CONVERTER(MACLabelKeycodeConverter, macKeyRows, mobileAndMacMouseButtonRows)
