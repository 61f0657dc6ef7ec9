#pragma once

#include "modules/midi/GivenNotes.h"
#include "modules/midi/MIDIModule.h"

namespace kestro {

// Sends every channel message on the channel its audio input carries at the
// event's offset (0 .. 15, truncated toward zero; values outside are
// clamped, not a number reads 0); a note-off goes on the channel of its
// note-on, and system messages pass unchanged. No
// window, no presets. Type identifier "com.kestro.MIDIBasicChannelRemapper",
// display name "Basic Channel Remapper".
class MIDIBasicChannelRemapper : public MIDIModule {
public:
    enum Inputs : std::uint32_t { ChannelIn };

    MIDIBasicChannelRemapper();
    // Render thread.
    void process() override;

private:
    GivenNotes given_;  // render thread
};

} // namespace kestro
