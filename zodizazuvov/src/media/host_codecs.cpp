#include "host_codecs.h"

#include <algorithm>
#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

namespace zodizazuvov::media {

namespace {

constexpr int kChroma420 = 1;
constexpr int kChroma422 = 2;
constexpr int kChroma444 = 3;

// Profile numbers as the bitstreams carry them (H.264 profile_idc, H.265
// general_profile_idc): the profiles that allow more than 4:2:0.
constexpr int kH264High422 = 122;
constexpr int kH264High444Predictive = 244;
constexpr int kH264Cavlc444Intra = 44;
constexpr int kH265RangeExtensions = 4;

// The chroma sampling of a planar YUV format; 0 for formats the stream does
// not describe that way (RGB, grey, packed hardware formats).
int chromaOf(AVPixelFormat format) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_HWACCEL)) || desc->nb_components < 3) return 0;
    if (desc->log2_chroma_w == 1 && desc->log2_chroma_h == 1) return kChroma420;
    if (desc->log2_chroma_w == 1 && desc->log2_chroma_h == 0) return kChroma422;
    if (desc->log2_chroma_w == 0 && desc->log2_chroma_h == 0) return kChroma444;
    return 0;
}

void addFromPixelFormats(const AVCodec& coder, std::set<int>& chroma) {
    for (const AVPixelFormat* format = coder.pix_fmts; *format != AV_PIX_FMT_NONE; ++format) {
        if (const int c = chromaOf(*format)) chroma.insert(c);
    }
}

// Decoders seldom list their output formats; their profiles say which
// samplings they read. Every H.264 and H.265 decoder reads 4:2:0.
void addFromProfiles(const AVCodec& coder, VideoCodec codec, std::set<int>& chroma) {
    chroma.insert(kChroma420);
    if (!coder.profiles) return;
    for (const AVProfile* profile = coder.profiles; profile->profile != FF_PROFILE_UNKNOWN; ++profile) {
        const int id = profile->profile;
        if (codec == VideoCodec::kH264) {
            if (id == kH264High422) chroma.insert(kChroma422);
            if (id == kH264High444Predictive || id == kH264Cavlc444Intra) chroma.insert(kChroma444);
        } else if (id == kH265RangeExtensions) {
            chroma.insert({kChroma422, kChroma444});
        }
    }
}

}  // namespace

std::vector<int> hostChromaSamplings(VideoCodec codec, CodecDirection direction) {
    const AVCodecID id = codec == VideoCodec::kH264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC;
    const AVCodec* coder = direction == CodecDirection::kEncode ? avcodec_find_encoder(id) : avcodec_find_decoder(id);
    if (!coder) return {};
    std::set<int> chroma;
    if (coder->pix_fmts) {
        addFromPixelFormats(*coder, chroma);
    } else if (direction == CodecDirection::kDecode) {
        addFromProfiles(*coder, codec, chroma);
    } else {
        chroma.insert(kChroma420);  // an encoder that lists no formats takes the default one
    }
    return {chroma.begin(), chroma.end()};
}

}  // namespace zodizazuvov::media
