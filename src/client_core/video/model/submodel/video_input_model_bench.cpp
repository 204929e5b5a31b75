// The session's mouse-move path per event as the input model runs it: build
// the record, translate it (TransformEvent), add "screen_id", write it and
// hand it to the peer. Its peer is RapidJSON alone parsing and writing the
// same final record, the least any JSON-carried input path must do.

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <memory>
#include <string>

#include "client_core/video/model/submodel/recording_session_peer.h"
#include "client_core/video/model/submodel/video_input_model.h"
#include "tests/support/benchmark_pairs.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// Keeps only the last record, so the benchmark measures the path, not a
// growing vector.
class DiscardingPeer : public client_core::video::testing::RecordingSessionPeer {
public:
    bool sendControlData(const std::string& text) override {
        last = text;
        return true;
    }
    std::string last;
};

void BM_SessionMouseMove(benchmark::State& state) {
    auto peer = std::make_shared<DiscardingPeer>();
    peer->peerPlatform = static_cast<int32_t>(state.range(0));
    client_core::video::VideoInputModel model("bench", peer);
    model.setScreenSize(0, kWidth, kHeight, true);
    model.setRenderRect(0, 0, 0, kWidth, kHeight, true);
    int32_t i = 0;
    for (auto _ : state) {
        model.sendMouseEvent(1, 0, i % kWidth, i % kHeight, 0, 0, true);
        benchmark::DoNotOptimize(peer->last.data());
        ++i;
    }
    if (peer->last.empty()) state.SkipWithError("nothing sent");
    state.SetItemsProcessed(state.iterations());
}

void BM_RapidJsonRecord(benchmark::State& state) {
    const std::string record = R"({"abs_x":0.4765625,"abs_y":0.25,"action":"mouse_move_absolute","screen_id":0})";
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse(record.data(), record.size());
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetItemsProcessed(state.iterations());
}

// Argument: the peer platform (1 Windows, 4 macOS).
BENCHMARK(BM_SessionMouseMove)->Arg(1)->Arg(4);
BENCHMARK(BM_RapidJsonRecord)->Arg(1)->Arg(4);

}  // namespace

int main(int argc, char** argv) {
    return orvo_bench::runBenchmarksWithPairs(
        argc, argv,
        {{"BM_SessionMouseMove", "BM_RapidJsonRecord", "RapidJSON parse and compact write of the final record"}});
}
