#pragma once

#include "engine/core/RelaxedAtomic.h"
#include "engine/dsp/ContextBlockPhase.h"
#include "engine/module/MIDINoteRoom.h"
#include "engine/module/TwinModule.h"

#include <cstdint>

namespace kestro {

// Builds one three-byte MIDI message from its data0, data1 and data2 inputs
// (the status byte goes out as given, channel included) at a trigger (an
// input from 1.0 up to 2.0) or, with "Auto-detect value changes in inputs",
// whenever a byte changes. The audio variant clamps the bytes (0..255,
// 0..127) and sends at most ceil(1042 / blocks per second) messages in each
// of the context's blocks, which a host's short blocks spend in turn;
// the discrete variant waits until each data input has had an event, keeps
// the low eight bits and has no limit but the output port's room.
//
// Type identifiers "com.kestro.MIDIMessageCreator" and
// "com.kestro.discrete.MIDIMessageCreator"; display name "Message Creator".
class MIDIMessageCreator : public TwinModule<MIDIMessageCreator> {
public:
    enum ParameterIds : std::int32_t { AutoDetectId = 0 };
    enum Inputs : std::uint32_t { Data0In, Data1In, Data2In, TriggerIn };

    explicit MIDIMessageCreator(int discrete = 0);

    void initDSP() override;
    void dspInfoChanged() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

    std::int32_t messageLimit() const { return limit_; }

private:
    friend class TwinModule<MIDIMessageCreator>;
    void processAudio();
    void processAudioSample() {}
#if VORBEL_HAS_DISCRETE
    void processDiscrete();
#endif
    void computeLimit();
    void send(std::uint8_t d0, std::uint8_t d1, std::uint8_t d2, std::int32_t offset);

    std::uint8_t last_[3];
    // The output's room, with a place kept for the note-off of every note
    // that went out; render thread.
    MIDINoteRoom room_;
    RelaxedAtomic<std::int32_t> limit_{1};
    // Where the context's block stands, and its messages so far (audio).
    ContextBlockPhase phase_;
    std::int32_t count_ = 0;
    RelaxedAtomic<bool> autoDetect_{true};
};

} // namespace kestro
