/*
 * Drives the parser with hand-built JSON reports and checks three things: the lists it fills, the
 * lines it logs to stderr and the stream negotiated from them. Small builders make the text of one
 * candidate and wrap several into a report, which is parsed into a fresh record, so the tests
 * share no state. Where the log matters, a capture is opened before the call under test and
 * finished before the checks read it, because the reason for a skipped element or a fallback
 * appears only there.
 */
#include "shared/business/negotiation/negotiation_helper.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utils/log/log_test_util.h"

namespace shared::streaming {
namespace {

// One candidate object of the engine's report.
std::string candidate(int chroma, int quality, int result, int bitDepth, int codec, int width = 1920,
                      int height = 1080) {
    // The numbers are written unchecked, so a test can pass values outside their ranges and still
    // get valid JSON. The argument order is chroma, quality, result, depth, codec: candidate(1, 4,
    // -2, 8, 2) is a 4:2:0, quality 4, 8-bit H.265 entry that failed with -2, at 1920x1080.
    return "{\"chroma_sampling\":" + std::to_string(chroma) + ",\"max_frame_quality\":" + std::to_string(quality) +
           ",\"result\":" + std::to_string(result) + ",\"bit_depth\":" + std::to_string(bitDepth) +
           ",\"video_codec\":" + std::to_string(codec) + ",\"max_width\":" + std::to_string(width) +
           ",\"max_height\":" + std::to_string(height) + "}";
}

// Keeps the order of the list, which matters to negotiation: of two matches with the same codec,
// the later one counts.
StreamCapability report(const std::vector<std::string>& candidates) {
    std::string text = "{\"frame_quality_capability\":[";
    // The parentheses are needed: without them the + would bind to the empty string alone, and
    // each element after the first would be lost, leaving only its comma.
    for (size_t i = 0; i < candidates.size(); ++i) text += (i ? "," : "") + candidates[i];
    text += "]}";
    StreamCapability capability;
    parseStreamCapability(capability, text);
    return capability;
}

// Of five candidate elements two survive, and of four remote displays two. A number outside its
// range is mapped to a fallback value, while a missing field, a fraction, a string or a bare
// number drops the whole element.
TEST(NegotiationHelperTest, ParseMapsOutOfRangeValuesAndSkipsBadElements) {
    StreamCapability capability;
    orvo_test::StderrCapture capture;
    parseStreamCapability(capability,
                          "{\"frame_quality_capability\":[" + candidate(7, 9, 5, 8, 0) +
                              ",3,{\"chroma_sampling\":1},"
                              "{\"chroma_sampling\":1.5,\"max_frame_quality\":1,\"result\":0,\"bit_depth\":8,"
                              "\"video_codec\":1,\"max_width\":1,\"max_height\":1}," +
                              candidate(3, 4, -2, 10, 1, 3840, 2160) +
                              "],\"remote_display_info\":[{\"id\":2,\"fps\":144,\"hdr\":0},{\"id\":3,\"fps\":\"60\","
                              "\"hdr\":0},7,{\"id\":4,\"fps\":50,\"hdr\":1}],\"local_display_info\":{\"id\":1}}");
    const std::string logged = capture.finish();
    ASSERT_EQ(capability.candidates.size(), 2u);
    const StreamCandidate& mapped = capability.candidates[0];
    // The first element reported chroma 7, quality 9, result 5 and codec 0; they become 1, -1, 0
    // and H.265. A result that is not one of the known failure codes therefore counts as usable.
    EXPECT_EQ(mapped.chroma, 1);
    EXPECT_EQ(mapped.quality, -1);
    EXPECT_EQ(mapped.result, 0);
    EXPECT_FALSE(mapped.high_bit_depth);
    EXPECT_EQ(mapped.codec, kCodecH265);
    // Fifth in the report but second in the list: skipped elements leave no gaps, so an index here
    // is not a position in the report.
    const StreamCandidate& kept = capability.candidates[1];
    EXPECT_EQ(kept.chroma, 3);
    EXPECT_EQ(kept.result, -2);
    EXPECT_TRUE(kept.high_bit_depth);
    EXPECT_EQ(kept.codec, kCodecH264);
    EXPECT_EQ(kept.max_width, 3840);
    ASSERT_EQ(capability.remote_displays.size(), 2u);
    EXPECT_EQ(firstRemoteDisplayFps(capability), 144);
    EXPECT_EQ(capability.remote_displays[1].id, 4) << "a display after skipped elements is read";
    // The local section was an object instead of an array, so the list keeps what it held, here
    // nothing.
    EXPECT_TRUE(capability.local_displays.empty());
    EXPECT_NE(logged.find("JSON field 'max_frame_quality' is missing"), std::string::npos);
    EXPECT_NE(logged.find("JSON field 'chroma_sampling' is not an integer"), std::string::npos);
    EXPECT_NE(logged.find("stream_capability_parse result=failed section=display reason=invalid_type"),
              std::string::npos);
    // The summary still says success although the local section was refused, and its counts are of
    // elements kept, not of elements reported.
    EXPECT_NE(logged.find("stream_capability_parse result=success codec_count=2 local_display_count=0 "
                          "remote_display_count=2"),
              std::string::npos);
}

// Each field of a candidate at both ends of its range and one past them.
TEST(NegotiationHelperTest, EachCandidateFieldIsMappedAtTheEndsOfItsRange) {
    // The first five values go into the report, in the order candidate() takes them; the want
    // values are what the parser must store.
    struct Case {
        int chroma, quality, result, bitDepth, codec;
        int wantChroma, wantQuality, wantResult;
        bool wantHighDepth;
        int wantCodec;
    };
    // The rows pin the edges: 9 bits is not high depth and 10 is; results -1 to -3 are kept while
    // -4 and 1 become 0; chroma 0 and 5 both become 1; quality -1 and 5 both become -1; codecs 0
    // and 3 become H.265.
    const Case cases[] = {
        {1, 0, 0, 8, 1, 1, 0, 0, false, kCodecH264},   {2, 4, -1, 9, 2, 2, 4, -1, false, kCodecH265},
        {4, -1, -3, 10, 0, 4, -1, -3, true, kCodecH265}, {5, 5, -4, 11, 3, 1, -1, 0, true, kCodecH265},
        {0, 3, 1, 0, 1, 1, 3, 0, false, kCodecH264},
    };
    for (const Case& c : cases) {
        // The trace shows the default 1920x1080, while the text parsed below carries 3x7; the two
        // sizes differ so that a swap of width and height would show.
        SCOPED_TRACE(candidate(c.chroma, c.quality, c.result, c.bitDepth, c.codec));
        const StreamCapability capability = report({candidate(c.chroma, c.quality, c.result, c.bitDepth, c.codec, 3, 7)});
        ASSERT_EQ(capability.candidates.size(), 1u);
        const StreamCandidate& mapped = capability.candidates[0];
        EXPECT_EQ(mapped.chroma, c.wantChroma);
        EXPECT_EQ(mapped.quality, c.wantQuality);
        EXPECT_EQ(mapped.result, c.wantResult);
        EXPECT_EQ(mapped.high_bit_depth, c.wantHighDepth);
        EXPECT_EQ(mapped.codec, c.wantCodec);
        EXPECT_EQ(mapped.max_width, 3);
        EXPECT_EQ(mapped.max_height, 7);
    }
}

TEST(NegotiationHelperTest, LongSectionsAreReadUpToTheBoundWithAFewLines) {
    // Written as a number, not taken from kMaxCapabilityElements, so changing that constant makes
    // this test fail until the number is changed too.
    const size_t most = 32;
    auto repeated = [](const std::string& element, size_t count) {
        std::string list = "[";
        for (size_t i = 0; i < count; ++i) list += (i ? "," : "") + element;
        return list + "]";
    };
    const std::string display = "{\"id\":1,\"fps\":60,\"hdr\":0}";
    struct Case {
        const char* name;
        std::string text;
        size_t candidates;
        size_t displays;
        // An upper limit, not an exact count. For the second case it is 2 * 32 + 3 = 67: a line
        // for each element read, one per section for the skipped rest, and the summary.
        size_t maxLines;
        // This one is compared exactly: 330000 empty objects may name a missing field four times,
        // which keeps a broken report from flooding the log.
        size_t fieldErrors;  // lines that name the missing field: the first few only
    } cases[] = {
        {"as many as are read", "{\"frame_quality_capability\":" + repeated(candidate(1, 3, 0, 8, 2), most) + "}",
         most, 0, most + 1, 0},
        {"one more of each", "{\"frame_quality_capability\":" + repeated(candidate(1, 3, 0, 8, 2), most + 1) +
                                 ",\"local_display_info\":" + repeated(display, most + 1) + "}",
         most, most, 2 * most + 3, 0},
        {"the worst small report", "{\"frame_quality_capability\":" + repeated("{}", 330000) + "}", 0, 0, 8, 4},
        {"as many broken displays", "{\"local_display_info\":" + repeated("{\"id\":1}", 100000) + "}", 0, 0, 8, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamCapability capability;
        orvo_test::StderrCapture capture;
        parseStreamCapability(capability, c.text);
        const std::string logged = capture.finish();
        EXPECT_EQ(capability.candidates.size(), c.candidates);
        EXPECT_EQ(capability.local_displays.size(), c.displays);
        // std::count returns a signed number, hence the cast. Only the first 600 characters are
        // printed on failure.
        EXPECT_LE(size_t(std::count(logged.begin(), logged.end(), '\n')), c.maxLines) << logged.substr(0, 600);
        size_t fieldErrors = 0;
        // The search resumes one past the last hit; starting again at the hit itself would never
        // end.
        for (size_t at = logged.find("is missing"); at != std::string::npos; at = logged.find("is missing", at + 1)) {
            ++fieldErrors;
        }
        EXPECT_EQ(fieldErrors, c.fieldErrors) << logged.substr(0, 600);
    }
}

// Each display keeps its own id, rate and HDR flag, on its own side.
TEST(NegotiationHelperTest, DisplaysKeepEachFieldAndSide) {
    StreamCapability capability;
    parseStreamCapability(capability,
                          "{\"local_display_info\":[{\"id\":5,\"fps\":75,\"hdr\":1}],"
                          "\"remote_display_info\":[{\"id\":2,\"fps\":144,\"hdr\":1},{\"id\":3,\"fps\":60,\"hdr\":0}]}");
    ASSERT_EQ(capability.local_displays.size(), 1u);
    ASSERT_EQ(capability.remote_displays.size(), 2u);
    const DisplayCapability& local = capability.local_displays[0];
    EXPECT_EQ(std::vector<int>({local.id, local.fps, local.hdr}), std::vector<int>({5, 75, 1}));
    const DisplayCapability& second = capability.remote_displays[1];
    EXPECT_EQ(std::vector<int>({second.id, second.fps, second.hdr}), std::vector<int>({3, 60, 0}));
    EXPECT_EQ(firstRemoteDisplayFps(capability), 144);
    // Both flags start as the opposite of the expected answer, so a call that left either one
    // unwritten would fail.
    bool localWithout = true;
    bool remoteWithout = false;
    displaysWithoutHdr(capability, localWithout, remoteWithout);
    EXPECT_FALSE(localWithout);
    EXPECT_TRUE(remoteWithout) << "one remote display without HDR is enough";
}

TEST(NegotiationHelperTest, AbsentOrBrokenSectionsKeepTheirLists) {
    StreamCapability capability = report({candidate(1, 3, 0, 8, 2)});
    // Added by hand and absent from every array parsed below, so it must survive to the end. Its
    // rate of 75 can't be confused with the default of 30.
    capability.remote_displays.push_back({1, 75, 1});
    // Two refusals at the root: text that is not JSON, and valid JSON whose root is an array
    // instead of an object.
    parseStreamCapability(capability, "not json");
    parseStreamCapability(capability, "[1]");
    orvo_test::StderrCapture capture;
    parseStreamCapability(capability, "{\"frame_quality_capability\":{\"a\":1},\"remote_display_info\":null}");
    EXPECT_NE(capture.finish().find("stream_capability_parse result=failed section=frame_quality reason=invalid_type"),
              std::string::npos);
    EXPECT_EQ(capability.candidates.size(), 1u) << "a section of another type keeps the list";
    // 4294967296 is 2^32, too large for a 32-bit field, and the other fields are absent, so the
    // element is dropped. The section is still an array, so the old candidate goes as well.
    parseStreamCapability(capability, "{\"frame_quality_capability\":[{\"chroma_sampling\":4294967296}]}");
    EXPECT_TRUE(capability.candidates.empty()) << "a present array replaces the list even when all items fail";
    ASSERT_EQ(capability.remote_displays.size(), 1u);
    EXPECT_EQ(firstRemoteDisplayFps(capability), 75);
    bool local = true;
    bool remote = true;
    displaysWithoutHdr(capability, local, remote);
    // The local list is empty, and that does not count as a display without HDR.
    EXPECT_FALSE(local);
    EXPECT_FALSE(remote);
    // With no remote display to ask, the rate is 30.
    EXPECT_EQ(firstRemoteDisplayFps(StreamCapability{}), 30);
}

TEST(NegotiationHelperTest, NegotiationFallsBackStepByStep) {
    // After the candidates come the request (chroma, HDR, quality) and then the expected stream.
    // When nothing matched, the expected values are those of notFoundCandidate().
    struct Case {
        const char* name;
        std::vector<std::string> candidates;
        int chroma;
        bool hdr;
        int quality;
        int wantResult;
        int wantChroma;
        bool wantHdr;
        int wantCodec;
        int wantQuality;
        // The trailing space is part of the match: without it "fallback=chroma" would also be
        // found in "fallback=chroma_and_hdr".
        const char* wantFallback;
    };
    // Within one chroma and depth, H.265 wins if it reaches the quality asked; otherwise the
    // higher quality wins and a tie goes to H.265. With H.264 at 4 and H.265 at 3, asking 4 gives
    // H.264 and asking 3 gives H.265. The quality returned is no higher than the one asked: a
    // stream of 3 asked for 2 returns 2, but Auto returns 5. A candidate with a zero side counts
    // as no match (-3), while a failed one returns its own code.
    const std::vector<Case> cases = {
        {"444 hdr to 420 hdr", {candidate(1, 4, 0, 10, 2)}, 3, true, 4, 0, 1, true, 2, 4, "fallback=chroma "},
        {"444 hdr to 444", {candidate(3, 4, 0, 8, 2)}, 3, true, 4, 0, 3, false, 2, 4, "fallback=hdr "},
        {"444 hdr to 420", {candidate(1, 2, 0, 8, 1)}, 3, true, 4, 0, 1, false, 1, 2, "fallback=chroma_and_hdr "},
        {"444 to 420", {candidate(1, 2, 0, 8, 1)}, 3, false, 2, 0, 1, false, 1, 2, "fallback=chroma "},
        {"422 hdr to 422", {candidate(2, 3, 0, 8, 2)}, 2, true, 3, 0, 2, false, 2, 3, "fallback=hdr "},
        {"420 nothing", {candidate(3, 3, 0, 8, 2)}, 1, false, 3, -3, 1, false, 2, 0, "fallback=unavailable "},
        {"h264 reaches quality", {candidate(1, 4, 0, 8, 1), candidate(1, 3, 0, 8, 2)}, 1, false, 4, 0, 1, false, 1,
         4, "fallback=none "},
        {"h265 reaches quality", {candidate(1, 4, 0, 8, 1), candidate(1, 3, 0, 8, 2)}, 1, false, 3, 0, 1, false, 2,
         3, "fallback=none "},
        {"tie goes to h265", {candidate(1, 2, 0, 8, 1), candidate(1, 2, 0, 8, 2)}, 1, false, 3, 0, 1, false, 2, 2,
         "fallback=none "},
        {"auto passes through", {candidate(1, 0, 0, 8, 1)}, 1, false, 5, 0, 1, false, 1, 5, "fallback=none "},
        {"zero width never usable", {candidate(1, 4, 0, 8, 2, 0, 1080)}, 1, false, 1, -3, 1, false, 2, 0,
         "fallback=unavailable "},
        {"failed match keeps its code", {candidate(1, 4, -2, 8, 2)}, 1, false, 1, -2, 1, false, 2, 1,
         "fallback=unavailable "},
        {"better h264 below the quality asked", {candidate(1, 3, 0, 8, 1), candidate(1, 2, 0, 8, 2)}, 1, false, 4, 0,
         1, false, 1, 3, "fallback=none "},
        {"zero height never usable", {candidate(1, 4, 0, 8, 2, 1920, 0)}, 1, false, 1, -3, 1, false, 2, 0,
         "fallback=unavailable "},
        {"failed h264 match keeps its code", {candidate(1, 4, -1, 8, 1)}, 1, false, 1, -1, 1, false, 1, 1,
         "fallback=unavailable "},
        {"last match of a codec counts", {candidate(1, 4, 0, 8, 2), candidate(1, 1, 0, 8, 2)}, 1, false, 4, 0, 1,
         false, 2, 1, "fallback=none "},
        // Auto asks for quality 0, which any H.265 match reaches before a better H.264 one.
        {"auto takes h265 first", {candidate(1, 0, 0, 8, 2), candidate(1, 3, 0, 8, 1)}, 1, false, 5, 0, 1, false, 2,
         5, "fallback=none "},
        {"zero width h264 never usable", {candidate(1, 4, 0, 8, 1, 0, 1080)}, 1, false, 1, -3, 1, false, 2, 0,
         "fallback=unavailable "},
        {"zero height h264 never usable", {candidate(1, 4, 0, 8, 1, 1920, 0)}, 1, false, 1, -3, 1, false, 2, 0,
         "fallback=unavailable "},
        {"usable h264 beats a failed h265", {candidate(1, 4, -2, 8, 2), candidate(1, 2, 0, 8, 1)}, 1, false, 4, 0, 1,
         false, 1, 2, "fallback=none "},
        {"quality 0 asked over an unknown one", {candidate(1, 9, 0, 8, 2)}, 1, false, 0, 0, 1, false, 2, 0,
         "fallback=none "},
        {"quality asked kept below the stream's", {candidate(1, 3, 0, 8, 2)}, 1, false, 2, 0, 1, false, 2, 2,
         "fallback=none "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Parsed before the capture opens, so the log checked below holds only what the
        // negotiation wrote.
        const StreamCapability capability = report(c.candidates);
        orvo_test::StderrCapture capture;
        const StreamCandidate r = negotiateColorCapability(capability, c.chroma, c.hdr, c.quality);
        const std::string logged = capture.finish();
        EXPECT_EQ(r.result, c.wantResult);
        EXPECT_EQ(r.chroma, c.wantChroma);
        EXPECT_EQ(r.high_bit_depth, c.wantHdr);
        EXPECT_EQ(r.codec, c.wantCodec);
        EXPECT_EQ(r.quality, c.wantQuality);
        EXPECT_NE(logged.find(c.wantFallback), std::string::npos) << logged;
    }
}

TEST(NegotiationHelperTest, PickReturnsAFailedMatchAndFindNeedsAllThreeFields) {
    const StreamCapability capability = report({candidate(1, 4, -2, 8, 2), candidate(3, 2, 0, 10, 1)});
    // A match that failed is returned with its own code instead of kCandidateNotFound, so callers
    // must check result before using the stream.
    EXPECT_EQ(pickCandidate(capability, 1, false, 1).result, -2);
    EXPECT_EQ(findCandidate(capability, 3, true, 1).quality, 2);
    // The second candidate is 4:4:4, 10-bit, H.264. This request differs from it only in codec and
    // the next only in depth, and either difference is enough for no match.
    EXPECT_EQ(findCandidate(capability, 3, true, 2).result, kCandidateNotFound);
    EXPECT_EQ(findCandidate(capability, 3, false, 1).result, kCandidateNotFound);
    // The codec must match exactly: an H.265 candidate listed first is not
    // the H.264 one, nor the other way round.
    const StreamCapability both = report({candidate(3, 4, 0, 10, 2), candidate(3, 2, 0, 10, 1)});
    EXPECT_EQ(findCandidate(both, 3, true, 1).quality, 2);
    EXPECT_EQ(findCandidate(both, 3, true, 2).quality, 4);
    EXPECT_TRUE(hasCandidates(capability));
    EXPECT_FALSE(hasCandidates(StreamCapability{}));
}

}  // namespace
}  // namespace shared::streaming
