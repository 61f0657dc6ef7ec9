#pragma once

#include <cstdint>
#include <vector>

namespace kestro {

class Vorbel;

// The part of a MIDI port module that layouts store: which other port
// modules receive its controller feedback. The MIDI device module derives
// from it; the layout files find it with dynamic_cast.
//
// GUI thread only.
class MIDIFeedbackDevice {
public:
    virtual ~MIDIFeedbackDevice() = default;

    // 0 for the module of an input port, 1 for an output port.
    virtual std::int32_t getDeviceKind() const = 0;
    // The port modules that receive this one's feedback, in order.
    virtual const std::vector<Vorbel*>& getFeedbackDestinations() const = 0;
    // The port modules whose feedback this one receives, in order.
    virtual const std::vector<Vorbel*>& getFeedbackSources() const = 0;
    // Appends destination unless present and makes the feedback links for
    // the links that exist.
    virtual void addMIDIFeedback(Vorbel* destination) = 0;
    // Appends source unless present.
    virtual void addFeedbackSource(Vorbel* source) = 0;
    // Ends the feedback to destination and removes the links it made;
    // nothing when there is none.
    virtual void removeMIDIFeedback(Vorbel* destination) = 0;
    // Removes source from the sources, when present.
    virtual void removeFeedbackSource(Vorbel* source) = 0;
};

} // namespace kestro
