#pragma once

namespace kestro {

// A client of MIDI learn (a module window, the learn dialog) told that the
// source it registered with is going away.
class MIDIParamsSourceLifeListener {
public:
    virtual ~MIDIParamsSourceLifeListener() = default;
    virtual void sourceDestroyed() = 0;
};

} // namespace kestro
