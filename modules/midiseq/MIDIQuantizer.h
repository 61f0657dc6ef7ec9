#pragma once

#include "engine/core/RelaxedAtomic.h"
#include "engine/module/KitModule.h"
#include "engine/sync/SampleLine.h"
#include "modules/midiseq/DueQueue.h"

#include <cstdint>
#include <vector>

namespace kestro {

// Moves MIDI events forward onto a grid of quarter notes: note starts, note
// ends or both go to the next grid line, a note off moves with its note on
// so that the note keeps its length, every other event goes to the next
// line. An event within half a sample of a line keeps its place. The time
// line follows the position of the followed sync source while it plays and
// runs on its own otherwise (120 BPM without a source).
//
// Two catalogue entries: the full one takes the grid from "Quantize to
// next", the basic one from its sample input (values not above 0 give 1).
class MIDIQuantizer : public KitModule {
public:
    enum ParameterIds : std::int32_t { GridId = 0, QuantizeStartId = 3, QuantizeEndId = 4 };
    enum Inputs : std::uint32_t { DurationIn = 0 };
    static constexpr std::size_t kOpenNoteRoom = 4096;

    explicit MIDIQuantizer(bool basic = false);
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;

    // Grid lengths of the choices, in quarter notes.
    static double gridOfChoice(std::int32_t index);
    double grid() const { return grid_; }
    double position() const { return position_; }
    std::size_t waiting() const { return queue_.size(); }
    std::size_t openNotes() const { return open_.size(); }

private:
    // A note on that passed while a flag was set and whose note off has not.
    struct OpenNote {
        std::uint8_t channel;
        std::uint8_t note;
        float cents;
        double arrival;
        double due;
    };

    double blockStart(double q);
    void flushStranded(double p, bool all);
    double dueOf(const MIDIEvent& e, double t, double grid, double halfSample);
    double nextLine(double x, double grid, double halfSample) const;
    std::vector<OpenNote>::iterator findOpen(const MIDIEvent& e);
    bool isOpen(std::vector<OpenNote>::iterator at, const MIDIEvent& e) const;
    double gridAt(std::int32_t offset) const;

    const bool basic_;
    RelaxedAtomic<double> grid_{1.0};
    RelaxedAtomic<bool> quantizeStart_{true};
    RelaxedAtomic<bool> quantizeEnd_{false};
    // Render thread.
    double position_ = 0.0;
    bool positioned_ = false;  // position_ holds where the next block should start
    SampleLine line_;
    DueQueue<double> queue_;
    std::vector<OpenNote> open_;  // sorted by channel, note, cents; room taken at construction
};

} // namespace kestro
