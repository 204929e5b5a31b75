// The chroma samplings named for this machine's coders follow the pixel
// formats an encoder lists and the profiles a decoder reads.
#include "media/host_codecs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zodizazuvov::media {
namespace {

// The list ends at AV_PIX_FMT_NONE; a coder without a list (null) counts as listing none of
// `formats`.
bool listsAny(const AVCodec& coder, std::initializer_list<AVPixelFormat> formats) {
    for (const AVPixelFormat* f = coder.pix_fmts; f && *f != AV_PIX_FMT_NONE; ++f) {
        if (std::find(formats.begin(), formats.end(), *f) != formats.end()) return true;
    }
    return false;
}

// Same walk over the profiles, which end at FF_PROFILE_UNKNOWN; a null list gives false.
bool readsAny(const AVCodec& coder, std::initializer_list<int> profiles) {
    for (const AVProfile* p = coder.profiles; p && p->profile != FF_PROFILE_UNKNOWN; ++p) {
        if (std::find(profiles.begin(), profiles.end(), p->profile) != profiles.end()) return true;
    }
    return false;
}

bool has(const std::vector<int>& samplings, int sampling) {
    return std::find(samplings.begin(), samplings.end(), sampling) != samplings.end();
}

struct Codec {
    const char* name;
    VideoCodec codec;
    AVCodecID id;
};
// Pairs the enum value given to hostChromaSamplings() with the libavcodec id, so the tests can
// look up the same coder themselves and compare.
constexpr Codec kCodecs[] = {{"h264", VideoCodec::kH264, AV_CODEC_ID_H264}, {"h265", VideoCodec::kH265, AV_CODEC_ID_HEVC}};

// 1 = 4:2:0, 2 = 4:2:2, 3 = 4:4:4, each from the planar and semi-planar
// formats of that sampling; RGB and grey formats name none.
TEST(HostCodecs, AnEncoderOffersTheSamplingsOfTheFormatsItLists) {
    for (const Codec& c : kCodecs) {
        SCOPED_TRACE(c.name);
        const AVCodec* encoder = avcodec_find_encoder(c.id);
        const auto samplings = hostChromaSamplings(c.codec, CodecDirection::kEncode);
        if (!encoder) {
            EXPECT_TRUE(samplings.empty());
            continue;
        }
        // Without a list hostChromaSamplings() falls back to 4:2:0 alone, and the comparisons
        // below, which read the list, would not describe that case.
        ASSERT_NE(encoder->pix_fmts, nullptr) << "this machine's encoders list their formats";
        // Equality checks both directions: a sampling must be named when a format of it is listed,
        // and must be absent otherwise. An encoder listing only NV12 and YUV444P has to give {1,
        // 3}. A sampling the encoder lists only in a format not named here would fail the
        // comparison, so new formats belong in these lists.
        EXPECT_EQ(has(samplings, 1), listsAny(*encoder, {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_NV12,
                                                         AV_PIX_FMT_NV21, AV_PIX_FMT_YUV420P10LE}));
        EXPECT_EQ(has(samplings, 2), listsAny(*encoder, {AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_NV16,
                                                         AV_PIX_FMT_YUV422P10LE}));
        EXPECT_EQ(has(samplings, 3), listsAny(*encoder, {AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_NV24,
                                                         AV_PIX_FMT_YUV444P10LE}));
        // A format that maps to no sampling yields 0 internally; that 0 must not reach the result.
        EXPECT_TRUE(std::all_of(samplings.begin(), samplings.end(), [](int s) { return s >= 1 && s <= 3; }));
        EXPECT_TRUE(std::is_sorted(samplings.begin(), samplings.end()));
    }
}

// A decoder that lists no formats reads 4:2:0, and 4:2:2 or 4:4:4 where one
// of its profiles allows it.
TEST(HostCodecs, ADecoderReadsTheSamplingsItsProfilesAllow) {
    for (const Codec& c : kCodecs) {
        SCOPED_TRACE(c.name);
        const AVCodec* decoder = avcodec_find_decoder(c.id);
        if (!decoder) continue;
        // Such a decoder is judged by its formats instead of its profiles. The skip leaves the
        // whole test, not just this turn of the loop.
        if (decoder->pix_fmts) GTEST_SKIP() << "this libavcodec's decoder lists its formats";
        const auto samplings = hostChromaSamplings(c.codec, CodecDirection::kDecode);
        const bool h264 = c.codec == VideoCodec::kH264;
        EXPECT_TRUE(has(samplings, 1));
        // H.264 has separate profiles for the two samplings, while the H.265 range extensions
        // stand for both. An H.264 decoder with High 4:2:2 as its only profile here gives {1, 2};
        // an H.265 one with range extensions gives {1, 2, 3}.
        EXPECT_EQ(has(samplings, 2), h264 ? readsAny(*decoder, {FF_PROFILE_H264_HIGH_422})
                                          : readsAny(*decoder, {FF_PROFILE_HEVC_REXT}));
        EXPECT_EQ(has(samplings, 3), h264 ? readsAny(*decoder, {FF_PROFILE_H264_HIGH_444_PREDICTIVE,
                                                                FF_PROFILE_H264_CAVLC_444})
                                          : readsAny(*decoder, {FF_PROFILE_HEVC_REXT}));
    }
}

}  // namespace
}  // namespace zodizazuvov::media
