#include "input_translation/json_document.h"

#include <rapidjson/encodedstream.h>
#include <rapidjson/filereadstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace {

constexpr size_t kFileBufferSize = 128;

// Hands every parse event on to the document and stops the parse at the
// first object or array that opens beyond kMaxJsonDepth.
class DepthLimitedHandler {
public:
    using Ch = char;
    using SizeType = rapidjson::SizeType;

    explicit DepthLimitedHandler(rapidjson::Document& document) : document_(document) {}

    bool Null() { return document_.Null(); }
    bool Bool(bool value) { return document_.Bool(value); }
    bool Int(int value) { return document_.Int(value); }
    bool Uint(unsigned value) { return document_.Uint(value); }
    bool Int64(int64_t value) { return document_.Int64(value); }
    bool Uint64(uint64_t value) { return document_.Uint64(value); }
    bool Double(double value) { return document_.Double(value); }
    bool RawNumber(const Ch* text, SizeType length, bool copy) { return document_.RawNumber(text, length, copy); }
    bool String(const Ch* text, SizeType length, bool copy) { return document_.String(text, length, copy); }
    bool Key(const Ch* text, SizeType length, bool copy) { return document_.Key(text, length, copy); }
    bool StartObject() { return enter() && document_.StartObject(); }
    bool EndObject(SizeType members) { return leave() && document_.EndObject(members); }
    bool StartArray() { return enter() && document_.StartArray(); }
    bool EndArray(SizeType elements) { return leave() && document_.EndArray(elements); }

private:
    bool enter() { return ++depth_ <= kMaxJsonDepth; }
    bool leave() {
        --depth_;
        return true;
    }

    rapidjson::Document& document_;
    unsigned depth_ = 0;
};

template <typename Stream>
bool parseBounded(rapidjson::Document& document, Stream& stream) {
    bool parsed = false;
    auto generate = [&](rapidjson::Document& target) {
        DepthLimitedHandler handler(target);
        rapidjson::Reader reader;
        parsed = !reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler).IsError();
        return parsed;
    };
    document.Populate(generate);
    return parsed;
}

}  // namespace

bool parseJson(rapidjson::Document& document, std::string_view text) {
    rapidjson::MemoryStream memory(text.data(), text.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(memory);
    return parseBounded(document, stream);
}

bool parseJsonFile(rapidjson::Document& document, std::FILE* file) {
    char buffer[kFileBufferSize];
    rapidjson::FileReadStream stream(file, buffer, sizeof buffer);
    return parseBounded(document, stream);
}
