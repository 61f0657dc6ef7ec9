#pragma once

#include "modules/midi/GivenNotes.h"
#include "modules/midi/MIDIModule.h"

#include <cstdint>

namespace kestro {

// Compares a number, value or channel of each event with the audio input at
// the event's offset: passing events go to "Filtered Output", failing ones
// and kinds without the chosen field to "Rejected Output". A note-off goes
// where its note-on went, so a note held while the comparison turns still
// ends. Type identifier "com.kestro.MIDIComparisonFilter", display name
// "Comparison Filter".
class MIDIComparisonFilter : public MIDIModule {
public:
    enum ParameterIds : std::int32_t { FieldId = 0, OperatorId = 1 };
    enum Field : std::int32_t { Number = 0, Value = 1, Channel = 2 };
    enum Operator : std::int32_t { Less, LessOrEqual, Greater, GreaterOrEqual, Equal, Different };
    enum Inputs : std::uint32_t { ComparisonIn };

    MIDIComparisonFilter();
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;

private:
    // The compared value of e, or -2 for a kind without the field.
    static std::int32_t fieldOf(const MIDIEvent& e, std::int32_t field);
    static bool compare(double value, std::int32_t op, double sample);

    RelaxedAtomic<std::int32_t> field_{Number};
    RelaxedAtomic<std::int32_t> operator_{Less};
    GivenNotes routes_;  // render thread: the output of each held note
};

} // namespace kestro
