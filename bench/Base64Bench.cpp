// Encoding and decoding speed of the blob codec used for plug-in chunks
// and presets stored in layout files.
#include "engine/util/Base64.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

// The fixed seed gives the same bytes on every run, so timings of different runs compare like with
// like. The cast keeps the low 8 bits of each 32-bit draw.
std::vector<std::uint8_t> randomBlob(std::size_t size) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> blob(size);
    for (auto& b : blob)
        b = static_cast<std::uint8_t>(random());
    return blob;
}

void BM_Base64Encode(benchmark::State& state) {
    const auto blob = randomBlob(static_cast<std::size_t>(state.range(0)));
    std::string text;
    for (auto _ : state)
        benchmark::DoNotOptimize(kestro::base64Encode(blob.data(), blob.size(), text));
    // Counts the raw blob bytes, not the longer text; decoding counts the same way, so the two
    // rates compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Base64Encode)->Arg(1 << 10)->Arg(1 << 20);

// The text is encoded once, before the timed loop, so only decoding is measured.
void BM_Base64Decode(benchmark::State& state) {
    const auto blob = randomBlob(static_cast<std::size_t>(state.range(0)));
    std::string text;
    kestro::base64Encode(blob.data(), blob.size(), text);
    std::vector<std::uint8_t> bytes;
    std::size_t count = 0;
    std::int64_t sum = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(kestro::base64Decode(text, count, sum, bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Base64Decode)->Arg(1 << 10)->Arg(1 << 20);

} // namespace
