#pragma once

#include "modules/midi/MIDIModule.h"

namespace kestro {

// Fans note-ons and note-offs out to 128 outputs, output n taking note n
// ("C5 Note: 60"); every other event is dropped. Type identifier
// "com.kestro.MIDINoteSplitter", display name "Note Splitter".
class MIDINoteSplitter : public MIDIModule {
public:
    MIDINoteSplitter();
    void updateChannelNames() override;
    // Render thread.
    void process() override;
};

} // namespace kestro
