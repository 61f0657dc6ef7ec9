#pragma once

#include "engine/dsp/ContextBlockPhase.h"
#include "engine/module/TwinModule.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kestro {

// "CC Creator (Multi)": 128 value inputs, input i sending controller i on
// every change of its 7-bit value, within four times the creators' budget
// for each of the context's blocks (audio), the inputs in turn over the
// frames of each block run. No trigger, no parameters, no window.
class MIDICCCreatorMulti : public TwinModule<MIDICCCreatorMulti> {
public:
    static constexpr std::uint32_t kInputs = 128;

    explicit MIDICCCreatorMulti(int discrete = 0);

    void updateChannelNames() override;
    void initDSP() override;
    void dspInfoChanged() override;

private:
    friend class TwinModule<MIDICCCreatorMulti>;
    void processAudio();
    void processAudioSample() {}
#if VORBEL_HAS_DISCRETE
    void processDiscrete();
#endif
    bool connected(std::uint32_t input) const;
    void sendChanges(std::int32_t from, std::int32_t to);
    void append(std::uint32_t input, std::int32_t m, std::int32_t offset);
    void sortOutput();

    RelaxedAtomic<std::int32_t> budget_{4};
    // Where the context's block stands, and its messages so far (audio).
    ContextBlockPhase phase_;
    std::int32_t count_ = 0;
    std::array<std::int32_t, kInputs> memory_{};
    std::vector<MIDIEvent> scratch_;
};

} // namespace kestro
