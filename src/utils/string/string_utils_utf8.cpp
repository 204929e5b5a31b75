// UTF-8 validation and conversion between UTF-8 and wide text (UTF-32 in
// wchar_t), on top of utfcpp's validating decoder.

#include "utils/string/string_utils.h"

#include <utf8.h>

namespace utils::string {
namespace {

bool isEncodableCodePoint(uint32_t unit) {
    return unit <= 0x10FFFF && (unit < 0xD800 || unit > 0xDFFF);
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    return utf8::is_valid(text.begin(), text.end());
}

bool utf8ToWide(std::string_view text, std::wstring& output) {
    output.clear();
    // Validate first so that the decoder below never has to throw.
    if (!isValidUtf8(text)) return false;
    output.reserve(text.size());
    auto it = text.begin();
    while (it != text.end()) {
        output.push_back(static_cast<wchar_t>(utf8::unchecked::next(it)));
    }
    return true;
}

std::wstring utf8ToWide(std::string_view text) {
    std::wstring output;
    utf8ToWide(text, output);
    return output;
}

bool wideToUtf8(std::wstring_view text, std::string& output) {
    output.clear();
    output.reserve(text.size());
    for (wchar_t unit : text) {
        const auto codePoint = static_cast<uint32_t>(unit);
        if (!isEncodableCodePoint(codePoint)) {
            output.clear();
            return false;
        }
        utf8::unchecked::append(codePoint, std::back_inserter(output));
    }
    return true;
}

std::string wideToUtf8(std::wstring_view text) {
    std::string output;
    wideToUtf8(text, output);
    return output;
}

}  // namespace utils::string
