#pragma once
// The file lists the hostile controller puts in its upload and download
// requests, zlib-compressed as the list fields carry them.
//
// Threading: pure functions; any thread.

#include <cstddef>
#include <string>

namespace session_demo {

// A list of `entries` entries, each with the path `name`, or with no path
// for an empty `name`. Names of up to 125 bytes.
std::string compressedFileList(std::size_t entries, const std::string& name);

// A list within both list bounds, its count and its inflated bytes, of
// names of many short components ("a/a/.../a"): the desktop keeps each
// name whole, however many components it has.
std::string deepNamesFileList();

}  // namespace session_demo
