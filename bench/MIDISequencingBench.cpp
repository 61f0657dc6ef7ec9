// Block cost of the MIDI sequencing modules where it grows with what they
// hold: a delay with 10,000 events waiting (100 arriving and 100 leaving a
// block), and the separate 64-track file player on a dense file (csvmidi
// writes it at start-up).

#include "engine/media/MediaPool.h"
#include "modules/midiseq/MIDIDelay.h"
#include "modules/midiseq/MIDIFilePlayer.h"
#include "tests/fixtures/FakeVorbelContext.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace kestro;

constexpr std::int32_t kBlock = 512;

// The delay with its ports reachable from here.
class FedDelay : public MIDIDelay {
public:
    std::vector<MIDIEvent>& in() { return midiIn[0]; }
    std::vector<MIDIEvent>& out() { return midiOut[0]; }
};

void BM_MIDIDelayTenThousandWaiting(benchmark::State& state) {
    test::FakeVorbelContext context(kBlock, 44100);
    FedDelay delay;
    delay.init(&context, context.getDSPInfo());
    // 100 events a block and 100 blocks of delay: 10,000 wait in steady state.
    Parameter* time = delay.getParameter(MIDIDelay::DelayTimeId);
    time->setValue(100.0 * kBlock / 44.1);
    delay.parameterChanged(MIDIDelay::DelayTimeId, time);
    delay.in().clear();
    for (int i = 0; i < 100; ++i) {
        MIDIEvent e;
        e.status = static_cast<std::uint8_t>(i % 2 ? 0x80 : 0x90);
        e.data1 = static_cast<std::uint8_t>(i);
        e.data2 = 64;
        e.offset = i * 5;
        delay.in().push_back(e);
    }
    for (int warm = 0; warm < 120; ++warm) {
        delay.out().clear();
        delay.process();
    }
    for (auto _ : state) {
        delay.out().clear();
        delay.process();
        benchmark::DoNotOptimize(delay.out().data());
    }
    state.counters["waiting"] = static_cast<double>(delay.line().waiting());
}
BENCHMARK(BM_MIDIDelayTenThousandWaiting);

// 64 tracks, a note on or off every 1/8 quarter note on each.
std::string denseFile() {
    char folder[] = "/tmp/vorbel-bench-XXXXXX";
    if (!::mkdtemp(folder))
        return {};
    const std::string csv = std::string(folder) + "/dense.csv", mid = std::string(folder) + "/dense.mid";
    std::ofstream out(csv);
    out << "0, 0, Header, 1, 64, 480\n";
    for (int t = 1; t <= 64; ++t) {
        out << t << ", 0, Start_track\n";
        for (int tick = 0; tick < 480 * 64; tick += 60)
            out << t << ", " << tick << ", Note_on_c, " << t % 16 << ", " << (tick / 60) % 128 << ", "
                << ((tick / 60) % 2 ? 0 : 90) << "\n";
        out << t << ", " << 480 * 64 << ", End_track\n";
    }
    out << "0, 0, End_of_file\n";
    out.close();
    if (std::system(("csvmidi '" + csv + "' '" + mid + "'").c_str()) != 0)
        return {};
    return mid;
}

void BM_MIDIFilePlayerSixtyFourTracks(benchmark::State& state) {
    const std::string path = denseFile();
    MediaPool::instance().buildFileFilters();
    if (path.empty() || MediaPool::instance().internalizeIEEE(path) != MediaPool::kLoaded) {
        state.SkipWithError("csvmidi could not make the file");
        return;
    }
    test::FakeVorbelContext context(kBlock, 44100);
    MIDIFilePlayer player(64);
    player.init(&context, context.getDSPInfo());
    Parameter* file = player.getParameter(MIDIFilePlayer::FileChoiceId);
    player.setParameter(file, MediaPool::instance().getShortcutName(path));
    player.fireParameterUpdate(file, true);
    for (std::int32_t id : {MIDIFilePlayer::LoopModeId, MIDIFilePlayer::PlayId}) {
        Parameter* p = player.getParameter(id);
        p->setValue(true);
        player.parameterChanged(id, p);
    }
    for (auto _ : state) {
        player.connectListeners();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MIDIFilePlayerSixtyFourTracks);

} // namespace
