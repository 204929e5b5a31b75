#pragma once
// What this machine's libavcodec can encode and decode in H.264 and H.265,
// as the chroma samplings the capability texts name (1 = 4:2:0,
// 2 = 4:2:2, 3 = 4:4:4). The stand-in carries every frame losslessly in its
// own tile codec, so it can carry whatever libavcodec can; the capability
// texts offer exactly what both can.
//
// Threading: free functions without state; safe from any thread.

#include <vector>

namespace zodizazuvov::media {

enum class VideoCodec { kH264, kH265 };
enum class CodecDirection { kEncode, kDecode };

// The chroma samplings libavcodec handles for `codec` in `direction`, in
// ascending order; empty when it has no such coder.
std::vector<int> hostChromaSamplings(VideoCodec codec, CodecDirection direction);

}  // namespace zodizazuvov::media
