#pragma once

// MD5 and SHA-256 digests of memory and of files, as lower-case hex text,
// and two short identifiers derived from MD5. Stateless; safe on any thread.
// Files are hashed in 8192-byte pieces, so any size needs constant memory;
// no lock is taken against concurrent writers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace utils::string {

std::string md5Hex(std::string_view bytes);
std::string md5Hex(const void* data, std::size_t length);
std::string sha256Hex(std::string_view bytes);
std::string sha256Hex(const void* data, std::size_t length);

// The first min(n, 32) characters of md5Hex.
std::string md5HexPrefix(std::string_view bytes, std::size_t n);
std::array<std::uint8_t, 16> md5Digest(std::string_view bytes);
// min(n, 16) characters: digest byte i modulo 62 in
// "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ".
std::string md5Base62(std::string_view bytes, std::size_t n);

}  // namespace utils::string

namespace utils {

// File digests; links are followed. False (and an empty output) when the
// file cannot be opened or the text of a wide path is not valid Unicode.
bool md5HexOfFile(const std::filesystem::path& path, std::string& out);
std::string md5HexOfFile(const std::filesystem::path& path);
bool md5HexOfFile(const std::wstring& path, std::string& out);
std::string md5HexOfFile(const std::wstring& path);
// Everything the stream yields from its current position; the stream is
// neither rewound nor closed. False on a null stream or a read error.
bool md5HexOfFile(std::FILE* stream, std::string& out);

bool sha256HexOfFile(const std::filesystem::path& path, std::string& out);
std::string sha256HexOfFile(const std::filesystem::path& path);
bool sha256HexOfFile(const std::wstring& path, std::string& out);
std::string sha256HexOfFile(const std::wstring& path);

}  // namespace utils
