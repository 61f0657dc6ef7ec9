/*
 * Splits a stream of events between two outputs by a numeric range. parameterChanged turns the
 * parameters into atomics, and process reads those on the render thread, asks the subclass for the
 * value of an event and compares. Notes take a further step through routes_, which may replace the
 * output just computed so that a note-off follows its note-on.
 */
#include "modules/midi/MIDIRangeFilter.h"

#include <algorithm>

namespace kestro {

MIDIRangeFilter::MIDIRangeFilter(const ModuleShape& shape, std::int32_t maxValue, bool declareRange, bool hasExtraSwitch)
    : MIDIModule(shape), maxValue_(maxValue), hasExtra_(hasExtraSwitch), high_(maxValue) {
    // low_ and high_ are filled from ids 0 and 1 whether or not the sliders are declared here, so
    // a subclass that declares its own parameters must keep the bounds at those ids.
    if (declareRange) {
        const double top = maxValue;
        declare(MinId, NumberDecl{.name = "Min Value", .value = 0.0, .min = 0.0, .max = top, .step = 1.0, .precision = 0});
        declare(MaxId, NumberDecl{.name = "Max Value", .value = top, .min = 0.0, .max = top, .step = 1.0, .precision = 0});
    }
    // Matches the fallback of false in parameterChanged. Without the extra switch the member stays
    // 1, which makes process reject events of other kinds.
    if (hasExtra_)
        othersToRejected_ = 0;
}

void MIDIRangeFilter::parameterChanged(std::int32_t id, Parameter* parameter) {
    MIDIModule::parameterChanged(id, parameter);
    if (id == MinId || id == MaxId || id == ParamAllChanged) {
        // The bounds may be set crosswise: Min 100 and Max 20 give the range 20 .. 100 instead of
        // an empty one.
        const std::int32_t a = intInRange(MinId, 0, maxValue_, 0);
        const std::int32_t b = intInRange(MaxId, 0, maxValue_, maxValue_);
        low_ = std::min(a, b);
        high_ = std::max(a, b);
    }
    if (hasExtra_ && (id == OthersToRejectedId || id == ParamAllChanged))
        othersToRejected_ = value<bool>(OthersToRejectedId, false) ? 1 : 0;
}

void MIDIRangeFilter::process() {
    // Read once per call, so a change from the GUI thread cannot split one block between two
    // ranges.
    const std::int32_t low = low_;
    const std::int32_t high = high_;
    for (const MIDIEvent& e : input()) {
        // A negative result means "not my kind", so a subclass must not return one for a value it
        // wants tested.
        const std::int32_t v = testedValue(e);
        bool pass;
        if (v < 0)
            pass = othersToRejected_ == 0;
        else
            pass = v >= low && v <= high;
        std::uint8_t output = pass ? FilteredOut : RejectedOut;
        // A range changed while a note is held, or a note-off whose velocity
        // is outside it, still ends the note where it sounds.
        if (isNote(e))
            output = routes_.follow(e, isNoteOn(e), output);
        send(output, e);
    }
}

} // namespace kestro
