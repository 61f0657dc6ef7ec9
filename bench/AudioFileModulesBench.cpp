// 32 Audio File Players streaming stereo files from disk, each pulled for
// one 512-frame block per iteration, at full speed (far faster than real
// time, so the disk thread is pushed hard) and paced in real time; and the
// same 32 players beside 8 Loopers looping a media-pool file (half of them
// stretching it by overlap-add). Reports the render-side cost per block of
// all modules and the blocks that were not read in time (underflows, which
// play silence).
#include "engine/media/KxAudioFile.h"
#include "engine/media/MediaPool.h"
#include "engine/media/StreamedAudioFileRead.h"
#include "engine/media/Streamer.h"
#include "engine/media/TAFLFactory.h"
#include "engine/parameters/Parameter.h"
#include "modules/audiofile/AudioFileLooper2.h"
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
constexpr int kLoopSeconds = 4;

// A stereo 16-bit file of a saw per index, seconds long.
std::string makePlayerFile(const std::string& folder, const std::string& name, int index, int seconds) {
    const std::string path = folder + "/" + name + std::to_string(index) + ".wav";
    if (std::filesystem::exists(path))
        return path;
    kestro::KxAudioFile file(path);
    if (!file.setupWrite(kRate, 16, 2, 0))
        return path;
    std::vector<float> second(static_cast<std::size_t>(kRate) * 2);
    for (std::size_t i = 0; i < second.size(); ++i)
        second[i] = static_cast<float>((i * 5 + static_cast<std::size_t>(index)) % 800) / 800.0f - 0.5f;
    for (int s = 0; s < seconds; ++s)
        file.write(second.data(), kRate);
    return path;
}

template <class M>
void setParameter(M& module, std::int32_t id, double value) {
    kestro::Parameter* p = module.getParameter(id);
    module.setParameter(p, value);
    module.parameterChanged(id, p);
}

void players(benchmark::State& state, bool realTime, int loopers) {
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
        player->openFile(makePlayerFile(folder, "player", i, kSeconds));
        Parameter* loop = player->getParameter(AudioFileStreamer::LoopModeId);
        player->setParameter(loop, true);
        player->parameterChanged(AudioFileStreamer::LoopModeId, loop);
        Parameter* play = player->getParameter(AudioFileStreamer::PlayId);
        player->setParameter(play, true);
        player->parameterChanged(AudioFileStreamer::PlayId, play);
        modules.push_back(std::move(player));
    }
    // Loopers on pool files, freely at the file's tempo; every other one
    // stretches by overlap-add.
    MediaPool& pool = MediaPool::instance();
    pool.buildFileFilters();
    std::vector<std::unique_ptr<AudioFileLooper2>> looped;
    for (int i = 0; i < loopers; ++i) {
        const std::string path = makePlayerFile(folder, "loop", i, kLoopSeconds);
        pool.internalizeIEEE(path);
        auto looper = std::make_unique<AudioFileLooper2>();
        looper->init(&context, context.getDSPInfo());
        looper->start();
        Parameter* file = looper->getParameter(AudioFileLooper2::AudioFileId);
        looper->setParameter(file, pool.getShortcutName(path));
        looper->parameterChanged(AudioFileLooper2::AudioFileId, file);
        setParameter(*looper, AudioFileLooper2::StretchTypeId, i % 2);
        setParameter(*looper, AudioFileLooper2::PitchShiftId, i % 2 ? 300.0 : 0.0);
        looped.push_back(std::move(looper));
    }
    StreamedAudioFileRead::underflows.store(0);
    std::uint64_t time = 0;
    std::uint64_t blocks = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (auto& player : modules)
            benchmark::DoNotOptimize(test::pullSampleBlock(*player, 0, time));
        for (auto& looper : looped)
            benchmark::DoNotOptimize(test::pullSampleBlock(*looper, 0, time));
        time += kBlock;
        if (realTime)
            std::this_thread::sleep_until(start + std::chrono::microseconds(++blocks * 1000000ull * kBlock / kRate));
    }
    state.counters["underflows"] = static_cast<double>(StreamedAudioFileRead::underflows.load());
    modules.clear();
    looped.clear();
    MediaPool::release();
    Streamer::instance().die(10000);
    Streamer::forgetInstance();
}

void BM_PlayersFullSpeed(benchmark::State& state) { players(state, false, 0); }
void BM_PlayersRealTime(benchmark::State& state) { players(state, true, 0); }
void BM_PlayersAndLoopersFullSpeed(benchmark::State& state) { players(state, false, 8); }
void BM_PlayersAndLoopersRealTime(benchmark::State& state) { players(state, true, 8); }

} // namespace

BENCHMARK(BM_PlayersFullSpeed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlayersRealTime)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_PlayersAndLoopersFullSpeed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlayersAndLoopersRealTime)->Unit(benchmark::kMicrosecond)->Iterations(2000);
