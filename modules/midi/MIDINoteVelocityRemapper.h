#pragma once

#include "modules/midi/MIDIGraphRemapper.h"

#include <cstdint>

namespace kestro {

// Maps note velocities through the curve: mode 0 the velocity of note-ons
// (above 0; a 0 entry counts as 1), mode 1 the release velocity of note-offs
// (0x8n only). Type identifiers "com.kestro.MIDINoteVelocityRemapper" and
// "com.kestro.MIDINoteOffVelocityRemapper".
class MIDINoteVelocityRemapper : public MIDIGraphRemapper {
public:
    enum Mode : std::int32_t { NoteOnMode = 0, NoteOffMode = 1 };

    explicit MIDINoteVelocityRemapper(std::int32_t mode = NoteOnMode);

protected:
    bool maps(const MIDIEvent& e) const override;

private:
    const bool noteOff_;
};

} // namespace kestro
