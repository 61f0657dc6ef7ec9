#pragma once

#include "engine/module/TwinModule.h"

#include <cstdint>

namespace kestro {

// "Note Creator 2": on a note-on or note-off trigger, a note-on (velocity of
// the amplitude) or note end of the note nearest the current frequency.
class MIDINoteCreator2 : public TwinModule<MIDINoteCreator2> {
public:
    enum ParameterIds : std::int32_t { MicrotonalId = 0 };
    enum Inputs : std::uint32_t { FrequencyIn, AmplitudeIn, NoteOnIn, NoteOffIn };

    explicit MIDINoteCreator2(int discrete = 0);
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

private:
    friend class TwinModule<MIDINoteCreator2>;
    void processAudio();
    void processAudioSample() {}
#if VORBEL_HAS_DISCRETE
    void processDiscrete();
#endif
    void send(double f, double a, bool on, std::int32_t offset);

    RelaxedAtomic<std::uint8_t> microtonal_{0};
};

} // namespace kestro
