// 32 Audio File Players streaming stereo files from disk, each pulled for
// one 512-frame block per iteration, at full speed (far faster than real
// time, so the disk thread is pushed hard) and paced in real time. Reports
// the render-side cost per block of all 32 players and the blocks that
// were not read in time (underflows, which play silence).
#include "engine/media/KxAudioFile.h"
#include "engine/media/StreamedAudioFileRead.h"
#include "engine/media/Streamer.h"
#include "engine/media/TAFLFactory.h"
#include "engine/parameters/Parameter.h"
#include "modules/audiofile/AudioFileStreamer.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ModuleWiring.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kPlayers = 32;
constexpr int kRate = 48000;
constexpr int kSeconds = 20;
constexpr std::int32_t kBlock = 512;

std::string makePlayerFile(const std::string& folder, int index) {
    const std::string path = folder + "/player" + std::to_string(index) + ".wav";
    if (std::filesystem::exists(path))
        return path;
    kestro::KxAudioFile file(path);
    if (!file.setupWrite(kRate, 16, 2, 0))
        return path;
    std::vector<float> second(static_cast<std::size_t>(kRate) * 2);
    for (std::size_t i = 0; i < second.size(); ++i)
        second[i] = static_cast<float>((i * 5 + static_cast<std::size_t>(index)) % 800) / 800.0f - 0.5f;
    for (int s = 0; s < kSeconds; ++s)
        file.write(second.data(), kRate);
    return path;
}

void players(benchmark::State& state, bool realTime) {
    using namespace kestro;
    TAFL::Factory::instance().load("");
    Streamer::instance();
    const std::string folder = std::filesystem::temp_directory_path().string() + "/vorbel-player-bench";
    std::filesystem::create_directories(folder);
    test::FakeVorbelContext context(kBlock, kRate);
    std::vector<std::unique_ptr<AudioFileStreamer>> modules;
    for (int i = 0; i < kPlayers; ++i) {
        auto player = std::make_unique<AudioFileStreamer>(2);
        player->init(&context, context.getDSPInfo());
        player->start();
        player->openFile(makePlayerFile(folder, i));
        Parameter* loop = player->getParameter(AudioFileStreamer::LoopModeId);
        player->setParameter(loop, true);
        player->parameterChanged(AudioFileStreamer::LoopModeId, loop);
        Parameter* play = player->getParameter(AudioFileStreamer::PlayId);
        player->setParameter(play, true);
        player->parameterChanged(AudioFileStreamer::PlayId, play);
        modules.push_back(std::move(player));
    }
    StreamedAudioFileRead::underflows.store(0);
    std::uint64_t time = 0;
    std::uint64_t blocks = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (auto& player : modules)
            benchmark::DoNotOptimize(test::pullSampleBlock(*player, 0, time));
        time += kBlock;
        if (realTime)
            std::this_thread::sleep_until(start + std::chrono::microseconds(++blocks * 1000000ull * kBlock / kRate));
    }
    state.counters["underflows"] = static_cast<double>(StreamedAudioFileRead::underflows.load());
    modules.clear();
    Streamer::instance().die(10000);
    Streamer::forgetInstance();
}

void BM_PlayersFullSpeed(benchmark::State& state) { players(state, false); }
void BM_PlayersRealTime(benchmark::State& state) { players(state, true); }

} // namespace

BENCHMARK(BM_PlayersFullSpeed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlayersRealTime)->Unit(benchmark::kMicrosecond)->Iterations(2000);
