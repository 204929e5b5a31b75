#include "utils/string/time_utils.h"

#include <chrono>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

#include "utils/system/process_utils.h"

namespace utils {
namespace {

struct ClockReading {
    std::int64_t seconds;
    std::int64_t milliseconds;
};

ClockReading readClock() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count();
    return {nanoseconds / 1000000000, nanoseconds / 1000000};
}

template <typename Char>
void putTime(std::basic_ostringstream<Char>& stream, const std::tm& time, std::basic_string_view<Char> format) {
    const auto& facet = std::use_facet<std::time_put<Char>>(stream.getloc());
    facet.put(std::ostreambuf_iterator<Char>(stream), stream, stream.fill(), &time, format.data(),
              format.data() + format.size());
}

}  // namespace

std::int64_t currentTimeMillis() {
    return readClock().milliseconds;
}

std::string formatLocalTime(std::string_view format) {
    const ClockReading now = readClock();
    std::tm local{};
    if (!toLocalTm(now.seconds, local)) {
        return {};
    }
    std::ostringstream stream;
    putTime(stream, local, format);
    return stream.str();
}

std::string currentLocalTimeText() {
    return formatLocalTime("%Y-%m-%d %H:%M:%S");
}

std::wstring localTimestampWide() {
    const ClockReading now = readClock();
    std::tm local{};
    if (!toLocalTm(now.seconds, local)) {
        return {};
    }
    std::wostringstream stream;
    putTime(stream, local, std::wstring_view(L"%Y%m%d%H%M%S"));
    stream << std::setw(3) << std::setfill(L'0') << (now.milliseconds - now.seconds * 1000);
    return stream.str();
}

}  // namespace utils
