#pragma once

#include "engine/parameters/ParameterSource.h"

#include <cstdint>
#include <string>

namespace kestro {

class MIDIFile;

// The "MIDI File" choice of the file players: "        None", then the
// shortcut name of every MIDI file of the media pool, kept up to date as
// the pool announces files. Names compare exactly. GUI thread.
struct MIDIPoolChoice {
    static constexpr const char* kNone = "        None";

    // Declares the choice parameter at id, filled from the pool.
    static Parameter* declare(ParameterSource& owner, std::int32_t id);
    static void added(ParameterSource& owner, std::int32_t id, const std::string& shortcut, int kind);
    static void removed(ParameterSource& owner, std::int32_t id, const std::string& shortcut, int kind);
    // The pool's MIDI file of a shortcut name (or path); null for "None" or
    // a name the pool does not hold as a MIDI file.
    static const MIDIFile* resolve(const std::string& name);
};

} // namespace kestro
