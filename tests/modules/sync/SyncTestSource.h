#pragma once

#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/sync/SyncSource.h"
#include "engine/sync/prepareSyncInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace kestro::test {

// A source standing for a host transport: the test says where each block
// starts, the source completes the record and hands it out.
class SyncTestSource : public SyncSource {
public:
    std::string getSourceUID() const override { return "host"; }

    // One block starting at ppq, 4/4 (bar start from the position).
    void publish(double ppq, bool playing, double tempo, double sampleRate, int blockSize, bool changed = false) {
        SyncInfo& info = getSourceSyncInfo();
        info.ppqPos = ppq;
        info.barStartPos = std::floor(ppq / 4.0) * 4.0;
        info.playing = playing;
        info.tempo = tempo;
        info.transportChanged = changed;
        info.numerator = info.denominator = 4;
        info.samplePos = ppq * sampleRate * 60.0 / tempo;
        prepareSyncInfo(info, blockSize, "test", sampleRate);
        connectListeners();
    }
};

// Sets a parameter as a window does: the value, then the module hears of it.
template <class T>
void setParam(Vorbel& m, std::int32_t id, T value) {
    Parameter* p = m.getParameter(id);
    ASSERT_NE(p, nullptr) << id;
    p->setValue(value);
    m.parameterChanged(id, p);
}

} // namespace kestro::test
