#pragma once

#include "modules/midi/MIDIModule.h"

namespace kestro {

// Fans control changes out to 128 outputs, output n taking controller n
// (" CC#  n"); every other event is dropped. Type identifier
// "com.kestro.MIDICCSplitter", display name "CC Splitter".
class MIDICCSplitter : public MIDIModule {
public:
    MIDICCSplitter();
    void updateChannelNames() override;
    // Render thread.
    void process() override;
};

} // namespace kestro
