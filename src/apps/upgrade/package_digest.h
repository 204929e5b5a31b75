#pragma once

// The checks both modes of the upgrade program make on what they are given.
// Any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace upgrade {

// The MD5 digest of a file's bytes as 32 lower-case hexadecimal digits;
// empty when it cannot be read. Reads through `fd` when one is given (-1:
// opens `path`).
std::optional<std::string> md5OfFile(const std::filesystem::path& path, int fd = -1);

// 32 hexadecimal digits, either case.
bool isMd5Text(std::string_view text);
// Equal digests, without regard to case.
bool sameMd5(std::string_view a, std::string_view b);
// An installation task id: 32 lower-case hexadecimal digits.
bool isTaskId(std::string_view text);

}  // namespace upgrade
