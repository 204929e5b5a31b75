// The session's mouse-move path per event: build the raw event, translate it
// with TransformEvent, add the screen id and serialise the record that goes
// to the peer. Its peer is RapidJSON alone parsing and writing the same
// final record, the least any JSON-carried input path must do per event.

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>

#include "input_translation/input_translator.h"
#include "tests/support/benchmark_pairs.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

std::string buildRawMove(int32_t x, int32_t y) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("action");
    writer.String("mouse_move_absolute");
    writer.Key("abs_x");
    writer.Int(x);
    writer.Key("abs_y");
    writer.Int(y);
    writer.Key("mousetype");
    writer.Int(0);
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string parseAndWrite(const std::string& text, int screenId, bool addScreenId) {
    rapidjson::Document record;
    record.Parse(text.data(), text.size());
    if (addScreenId) record.AddMember("screen_id", screenId, record.GetAllocator());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    record.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

void BM_MouseMovePath(benchmark::State& state) {
    const int32_t local = createInputDevice(true, kDeviceKindWindows);
    const int32_t remote = createInputDevice(false, static_cast<int32_t>(state.range(0)));
    setInputDeviceSize(local, {kWidth, kHeight}, {kWidth, kHeight});
    setInputDeviceArea(local, {0, 0}, {kWidth, 0}, {kWidth, kHeight}, {0, kHeight});
    int32_t i = 0;
    for (auto _ : state) {
        const std::string raw = buildRawMove(i % kWidth, i % kHeight);
        const std::string translated = TransformEvent(local, remote, raw);
        benchmark::DoNotOptimize(parseAndWrite(translated, 0, true));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    destroyInputDevice(local);
    destroyInputDevice(remote);
}

void BM_RapidJsonRecord(benchmark::State& state) {
    const std::string record = R"({"action":"mouse_move_absolute","abs_x":0.4765625,"abs_y":0.25,"screen_id":0})";
    for (auto _ : state) benchmark::DoNotOptimize(parseAndWrite(record, 0, false));
    state.SetItemsProcessed(state.iterations());
}

// Argument: the remote device kind (0 Windows, 3 Mac).
BENCHMARK(BM_MouseMovePath)->Arg(kDeviceKindWindows)->Arg(kDeviceKindMac);
BENCHMARK(BM_RapidJsonRecord)->Arg(kDeviceKindWindows)->Arg(kDeviceKindMac);

}  // namespace

int main(int argc, char** argv) {
    return orvo_bench::runBenchmarksWithPairs(
        argc, argv,
        {{"BM_MouseMovePath", "BM_RapidJsonRecord", "RapidJSON parse and compact write of the final record"}});
}
