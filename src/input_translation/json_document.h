#pragma once

// Parsing of the JSON texts and files the library is handed. Nesting is
// bounded, so no input, however deep, can exhaust the call stack of the
// parser or of a writer that later walks the document.

#include <rapidjson/document.h>

#include <cstdio>
#include <string_view>

// Deeper than any event, virtual-key configuration or description needs.
inline constexpr unsigned kMaxJsonDepth = 512;

// True when `text` is one JSON value nested at most kMaxJsonDepth deep;
// `document` then holds it. Otherwise false and `document` is unchanged.
bool parseJson(rapidjson::Document& document, std::string_view text);

// The same for the rest of `file`, read through a 128-byte buffer.
bool parseJsonFile(rapidjson::Document& document, std::FILE* file);
