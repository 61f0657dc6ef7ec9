#pragma once

#include "modules/midi/GivenNotes.h"
#include "modules/midi/MIDIModule.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

// Passes every event with one byte of one kind looked up in a table of N
// entries, entry i being the exported parameter i (identity by default).
// Bytes the table has no entry for (data bytes of 128 and more, channel
// pressure of 16 and more, the status of system messages) pass unchanged. With "Relative Octave Link"
// (parameter 128, note and aftertouch tables) setting entry p to v sets
// every entry p ± 12k to v ± 12k that stays inside 0 .. 127. In the note
// and channel tables a note-off takes the entry its note-on was given.
class MIDIMultiRemapper : public MIDIModule {
public:
    enum ParameterIds : std::int32_t { OctaveLinkId = 128 };
    enum class Field { Channel, Note, Controller, Program, PolyPressure, ChannelPressure };

    struct Texts {
        std::vector<std::string> entryNames;
        std::vector<std::string> choices;
        const char* listName;
    };

    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;

    // Entries of the table (parameters 0 .. N - 1), and whether the octave
    // link (parameter 128) follows them.
    std::int32_t tableSize() const { return size_; }
    bool hasOctaveLink() const { return hasLink_; }

protected:
    // GUI thread: one entry per choice text.
    MIDIMultiRemapper(const ModuleShape& shape, Field field, const Texts& texts, bool octaveLink);

private:
    void readEntry(std::int32_t id);
    // The thread that set entry `from`: the other octaves follow.
    void propagateOctaves(std::int32_t from, std::int32_t value);
    // Render thread: e is of the kind whose data byte 1 the table rewrites.
    bool looksUp(const MIDIEvent& e) const;

    const Field field_;
    const std::int32_t size_;
    const bool hasLink_;
    RelaxedAtomic<std::uint8_t> table_[128];
    RelaxedAtomic<std::uint8_t> linked_{0};
    RelaxedAtomic<std::uint8_t> propagating_{0};
    GivenNotes given_;  // render thread; Field::Note and Field::Channel
};

} // namespace kestro
