// Streams 32 files at once the way players do on the render thread: per
// audio block of 512 frames each file hands out the block under its play
// position (asking the disk thread one block ahead) and gives the previous
// one back. Reports the render-side cost per audio block and how many
// blocks were not there in time (underflows), at full speed, i.e. far
// faster than real time.
#include "engine/media/IORequest.h"
#include "engine/media/KxAudioFile.h"
#include "engine/media/StreamedAudioFileRead.h"
#include "engine/media/Streamer.h"
#include "engine/media/TAFLFactory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kFiles = 32;
constexpr int kRate = 48000;
constexpr int kSeconds = 20;
constexpr std::uint32_t kBlock = 512;

// A file already in the folder is returned as it stands, so after a change to kRate, kSeconds or
// the sample pattern the old files must be deleted by hand for the change to count.
std::string makeFile(const std::string& folder, int index) {
    const std::string path = folder + "/stream" + std::to_string(index) + ".wav";
    if (std::filesystem::exists(path))
        return path;
    kestro::KxAudioFile file(path);
    if (!file.setupWrite(kRate, 16, 2, 0))
        return path;
    std::vector<float> second(static_cast<std::size_t>(kRate) * 2);
    // A ramp in steps of 0.007 that wraps every 1000 and stays from -0.5 to 0.499. The index
    // shifts it, so files differ: frame data of file 3 starts at 0.003 - 0.5 = -0.497.
    for (std::size_t i = 0; i < second.size(); ++i)
        second[i] = static_cast<float>((i * 7 + static_cast<std::size_t>(index)) % 1000) / 1000.0f - 0.5f;
    for (int s = 0; s < kSeconds; ++s)
        file.write(second.data(), kRate);
    return path;
}

void stream(benchmark::State& state, bool realTime) {
    kestro::TAFL::Factory::instance().load("");
    kestro::Streamer& streamer = kestro::Streamer::instance();
    const std::string folder = std::filesystem::temp_directory_path().string() + "/vorbel-streaming-bench";
    std::filesystem::create_directories(folder);
    std::vector<kestro::StreamedAudioFileRead*> files;
    for (int i = 0; i < kFiles; ++i)
        files.push_back(new kestro::StreamedAudioFileRead(makeFile(folder, i), 16 * kBlock));
    const std::uint64_t total = static_cast<std::uint64_t>(kRate) * kSeconds;
    std::uint64_t position = 0;
    // Number of the block each file has out, or -1 for none. It pairs every buffer obtained with
    // one returnBuffer call.
    std::vector<std::int64_t> held(kFiles, -1);
    std::int64_t underflows = 0;
    float sink = 0.0f;
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t blocks = 0;
    for (auto _ : state) {
        // Blocks are one second long: position 48128 falls in block 1. As 48000 / 512 is 93.75, a
        // file changes its block only about every 94th iteration and the others do little work.
        const std::uint64_t block = position / kRate;
        for (int i = 0; i < kFiles; ++i) {
            // After a miss held stays -1, so the next iteration asks again. A block that is late
            // by three iterations therefore counts as three underflows.
            if (held[i] != static_cast<std::int64_t>(block)) {
                if (held[i] >= 0)
                    streamer.returnBuffer(files[i], static_cast<std::uint32_t>(held[i]), false);
                held[i] = -1;
                if (kestro::StreamBuffer* buffer = files[i]->readBuffer(block * kRate, false, false)) {
                    held[i] = static_cast<std::int64_t>(block);
                    sink += buffer->sample(0, static_cast<std::int64_t>(position % kRate));
                } else {
                    ++underflows;
                }
            }
        }
        // The total of 960000 frames is exactly 1875 steps of 512, so the position wraps to 0 with
        // no remainder. The wrap makes every file jump from block 19 back to block 0.
        position = (position + kBlock) % total;
        // Deadlines are counted from the start, not from the last wake-up, so late wake-ups do not
        // add up. Multiplying before dividing keeps the rounding below a microsecond: block 1 is
        // due at 10666, block 3 at 32000.
        if (realTime)
            std::this_thread::sleep_until(start + std::chrono::microseconds(++blocks * 1000000ull * kBlock / kRate));
    }
    benchmark::DoNotOptimize(sink);
    state.counters["underflows"] = static_cast<double>(underflows);
    // Buffers still held go back before their file's close request, and the streamer is shut down
    // only after all the requests are made.
    for (int i = 0; i < kFiles; ++i) {
        if (held[i] >= 0)
            streamer.returnBuffer(files[i], static_cast<std::uint32_t>(held[i]), false);
        kestro::IORequest::createCloseRequest(streamer, files[i], false);
    }
    streamer.die(60000);
    kestro::Streamer::forgetInstance();
    kestro::TAFL::Factory::release();
}
void StreamThirtyTwoFiles(benchmark::State& state) { stream(state, false); }
void StreamThirtyTwoFilesRealTime(benchmark::State& state) { stream(state, true); }
BENCHMARK(StreamThirtyTwoFiles)->Unit(benchmark::kMicrosecond);
// 4 * 48000 / 512 gives 375 iterations, four seconds of audio. The count is fixed because each
// iteration sleeps until its deadline.
BENCHMARK(StreamThirtyTwoFilesRealTime)->Iterations(4 * kRate / kBlock)->Unit(benchmark::kMicrosecond);

} // namespace
