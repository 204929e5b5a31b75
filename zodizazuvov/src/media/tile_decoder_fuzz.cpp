// A damaged or hostile bitstream must never crash the decoder, hang it or
// make it allocate beyond the frame limit: the input is decoded as it is,
// then once more over a key frame of the size it names, as a delta.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "media/tile_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zodizazuvov::media;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    TileDecoder decoder;
    decoder.decode(input, nullptr);
    if (size >= 8) {
        const int width = 1 + (data[0] | (data[1] << 8)) % 300;
        const int height = 1 + (data[4] | (data[5] << 8)) % 300;
        Picture picture;
        picture.resize(width, height);
        TileEncoder encoder;
        TileDecoder primed;
        primed.decode(encoder.encode(picture, true, 1).bitstream, nullptr);
        Rect damaged;
        primed.decode(input, &damaged);
    }
    return 0;
}
