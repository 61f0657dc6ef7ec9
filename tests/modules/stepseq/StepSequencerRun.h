#pragma once

#include "modules/stepseq/MIDIStepSequencer.h"
#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/modules/midiseq/MidiseqRun.h"
#include "tests/modules/sync/SyncTestSource.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace kestro::test::stepseq {

using midiseq::Sent;
using S = MIDIStepSequencer;

// The sequencer driven as the engine drives it: the sync tick, then the
// pull, at 44.1 kHz in blocks of 512 unless told otherwise; what it sent, at
// absolute frames.
struct Sequencer {
    explicit Sequencer(std::int32_t block = 512, std::int32_t rate = 44100) : block(block) {
        m.changeContext(block, rate);
    }
    ~Sequencer() { m.setSyncSource(nullptr); }

    // Writes one cell of sequence s (0-based) and its note's flag, as the grid editor does.
    void cell(int s, int step, int note, std::int8_t value) {
        m.grid().setCell(s, step, note, value);
        m.grid().updateUsedNote(s, note);
    }
    void follow() {
        m.setSyncSource(&host);
        host.addListener(&m);
    }
    // Blocks until frames are covered; before(k) runs ahead of block k.
    std::vector<Sent> until(std::int64_t frames, const std::function<void(std::int64_t)>& before = nullptr) {
        std::vector<Sent> out;
        while (now < frames) {
            if (before)
                before(now / block);
            m.connectListeners();
            m.run(std::vector<Msg>{});
            for (const MIDIEvent& e : m.out())
                out.push_back({e.status, e.data1, e.data2, now + e.offset});
            now += block;
        }
        return out;
    }

    std::int32_t block;
    MIDIDriven<S> m;
    SyncTestSource host;
    std::int64_t now = 0;
};

} // namespace kestro::test::stepseq
