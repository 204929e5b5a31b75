// Stand-alone driver for fuzz targets when libFuzzer is not in use: feeds
// the target the files named on the command line, then a fixed series of
// random and mutated inputs, so that every target runs as an ordinary test.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    long runs = 3000;
    std::vector<std::vector<uint8_t>> corpus;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0) {
            runs = std::strtol(argv[i] + 7, nullptr, 10);
            continue;
        }
        std::ifstream in(argv[i], std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (const auto& input : corpus) LLVMFuzzerTestOneInput(input.data(), input.size());

    std::mt19937_64 rng(0x6f72766fULL);
    std::vector<uint8_t> previous;
    for (long run = 0; run < runs; ++run) {
        std::vector<uint8_t> input;
        if (!previous.empty() && run % 2 == 1) {
            input = previous;  // mutate the last input: flips, truncation, growth
            for (int k = 0, n = 1 + static_cast<int>(rng() % 8); k < n; ++k)
                input[rng() % input.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            if (rng() % 4 == 0) input.resize(rng() % (input.size() + 1));
            if (rng() % 4 == 0) input.resize(input.size() + rng() % 64, static_cast<uint8_t>(rng()));
        } else {
            input.resize(rng() % (run % 50 == 0 ? 65536 : 512));
            for (auto& b : input) b = static_cast<uint8_t>(rng());
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
        if (!input.empty()) previous = std::move(input);
    }
    std::printf("fuzz driver: %ld runs, %zu corpus files, no crash\n", runs, corpus.size());
    return 0;
}
