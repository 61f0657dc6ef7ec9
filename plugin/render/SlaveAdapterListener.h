#pragma once

#include "plugin/render/HostMIDIRecord.h"
#include "plugin/render/HostTransportRecord.h"

#include <cstdint>

namespace kestro {

// Runs exactly one internal block of the layout. SlaveAdapter calls it for
// every whole block it has gathered; the plug-in classes implement it by
// running the layout's host device, and the host device implements it
// itself (HostDeviceInterface).
//
// Render thread only.
class SlaveAdapterListener {
public:
    virtual ~SlaveAdapterListener() = default;

    // inputs and outputs: one pointer per channel to frames 32-bit samples
    // (either table may be null when there are no channels of its side).
    // midiIn: this block's host MIDI, offsets 0..frames-1. midiOut: the
    // listener appends the MIDI it produces, offsets from the block start.
    // sync: the transport valid for this block. The output samples arrive
    // zeroed; the listener writes all frames of each.
    virtual void processInternalBlock(const float* const* inputs, float* const* outputs, std::int32_t frames,
                                      const HostMIDIList& midiIn, HostMIDIList& midiOut,
                                      const HostTransportRecord& sync) = 0;
    // The same with 64-bit samples. The adapter never calls it.
    virtual void processInternalBlock64(const double* const* inputs, double* const* outputs, std::int32_t frames,
                                        const HostMIDIList& midiIn, HostMIDIList& midiOut,
                                        const HostTransportRecord& sync) = 0;
};

} // namespace kestro
